// Saying each message once: the conversion's reasons and warnings, where a
// message is a repeat when it is the same text, and a library's messages,
// where it is also one when only its numbers differ (libtiff says the same
// line for every strip or row of a damaged file, with that strip's or row's
// number).
#pragma once

#include <unordered_set>

#include <wx/arrstr.h>
#include <wx/string.h>

namespace mivora {

enum class Repeat {
    SameText,       // the same text
    AllButNumbers,  // the same text where every run of digits is one number
};

// `message` with every run of digits as one '#'.
wxString WithoutNumbers(const wxString& message);

// The messages said so far, to tell a new one from a repeat.
class MessagesOnce {
public:
    explicit MessagesOnce(Repeat rule = Repeat::SameText) : m_rule(rule) {}
    // True for a message not said before (and remembers it), false for a
    // repeat.
    bool First(const wxString& message);

private:
    Repeat m_rule;
    std::unordered_set<wxString> m_said;
};

// Leaves the first of each message and drops its repeats, in order.
void DropRepeatedMessages(wxArrayString& messages, Repeat rule = Repeat::SameText);

}  // namespace mivora
