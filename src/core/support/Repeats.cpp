/*
 * Removes repeated messages, keeping each first occurrence in its order; under AllButNumbers,
 * messages that differ only in their numbers count as repeats.
 */
#include "support/Repeats.h"

namespace mivora {

wxString WithoutNumbers(const wxString& message) {
    wxString key;
    bool inNumber = false;
    for (const wxUniChar c : message) {
        const bool digit = c >= '0' && c <= '9';
        // Each run of digits becomes one '#': "row 12 of 300" gives "row # of #".
        if (!digit || !inNumber) key += digit ? wxUniChar('#') : c;
        inNumber = digit;
    }
    return key;
}

bool MessagesOnce::First(const wxString& message) {
    return m_said.insert(m_rule == Repeat::AllButNumbers ? WithoutNumbers(message) : message)
        .second;
}

void DropRepeatedMessages(wxArrayString& messages, Repeat rule) {
    MessagesOnce said(rule);
    wxArrayString once;
    for (const wxString& message : messages)
        if (said.First(message)) once.Add(message);
    // The list is replaced only when something was dropped.
    if (once.size() != messages.size()) messages.swap(once);
}

}  // namespace mivora
