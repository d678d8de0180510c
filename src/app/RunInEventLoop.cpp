#include "RunInEventLoop.h"

#include <utility>

#include "formats/FormatTable.h"

RunInEventLoopApp::RunInEventLoopApp(std::function<int()> work) : m_work(std::move(work)) {}

bool RunInEventLoopApp::OnInit() {
    mivora::InitImageHandlers();
    // The work opens and closes windows of its own; closing the last one
    // must not end the loop under it.
    SetExitOnFrameDelete(false);
    CallAfter([this] {
        m_result = m_work();
        ExitMainLoop();
    });
    return true;
}

int RunInEventLoopApp::OnRun() {
    wxApp::OnRun();
    return m_result;
}
