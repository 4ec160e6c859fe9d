/*
 * Tracks finished work and, when showing is on, rewrites a single stderr line with the percentage
 * and the time left.
 */
#include "platform/glimra/RenderProgress.h"

#include <cstdio>

namespace GlimraUtils {

void RenderProgress::SetTotal(int n)
{
    total.store(n);
    progress.store(0);
    start = std::chrono::steady_clock::now();
}

void RenderProgress::SetProgress(int n)
{
    progress.store(n);
    const int all = total.load();
    if (!show || all <= 0 || n <= 0)
        return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Assumes a steady pace: 25 of 100 done in 10 s leaves 10 * 75 / 25 = 30 s.
    const double left = elapsed * (all - n) / n;
    std::fprintf(stderr, "\r%3d%%  ETA %5.1f s ", n * 100 / all, left);
    if (n >= all)
        std::fprintf(stderr, "\n");
}

}  // namespace GlimraUtils
