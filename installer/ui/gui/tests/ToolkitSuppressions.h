#pragma once

// The sanitizers' suppressions for what the toolkit's libraries keep and do
// on their own. Included by exactly one file of each test program that
// starts the toolkit.

// GTK and the libraries under it (D-Bus, GLib, fonts, Pango, cairo) keep
// caches for the life of the process, which the leak checker would report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n"
           "leak:libgobject-2.0.so\n"
           "leak:libgio-2.0.so\n"
           "leak:libfontconfig.so\n"
           "leak:libpango\n"
           "leak:libharfbuzz.so\n"
           "leak:libcairo.so\n"
           "leak:libgdk-3.so\n"
           "leak:libgtk-3.so\n"
           "leak:libatk\n";
}

// The toolkit's libraries run helper threads of their own (GLib's worker,
// D-Bus, font loading), uninstrumented; every test itself is one thread.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:libglib-2.0.so\n"
           "race:libgobject-2.0.so\n"
           "race:libgio-2.0.so\n"
           "race:libdbus-1.so\n"
           "race:libfontconfig.so\n"
           "race:libpango\n"
           "race:libharfbuzz.so\n"
           "race:libcairo.so\n"
           "race:libgdk-3.so\n"
           "race:libgtk-3.so\n"
           "race:libatk\n"
           "called_from_lib:libglib-2.0.so\n"
           "called_from_lib:libfontconfig.so\n";
}
