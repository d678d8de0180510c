// An application object that runs one piece of work inside the toolkit's
// event loop and ends with its value as the exit status: the window tests and
// the window benchmarks both drive the real main window from there.
#pragma once

#include <functional>

#include <wx/app.h>

class RunInEventLoopApp : public wxApp {
public:
    explicit RunInEventLoopApp(std::function<int()> work);

    // Registers the image handlers and runs the work from the loop's first
    // idle time. The base OnInit is not called: it would parse a command
    // line that belongs to the test or benchmark program.
    bool OnInit() override;
    int OnRun() override;

private:
    std::function<int()> m_work;
    int m_result = 1;
};
