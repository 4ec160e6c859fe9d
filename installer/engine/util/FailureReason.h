#pragma once

#include <string>

// Says on stderr, as one line, why a run failed. Quiet runs say it too: a
// script must learn why; stdout is flushed first so the line follows what
// the run printed before. A line already said is not said again: the front
// end and the engine may both meet the same bad file.
void SayFailureReason(const std::string& line);
