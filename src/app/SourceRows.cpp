/*
 * Keeps one Row per listed source, in list order, each with an id drawn from a counter. Clear
 * never resets that counter, so an id from an earlier batch cannot match a newer row. Reasons live
 * apart, in a map keyed by id, and every path that drops a row also erases its reason.
 */
#include "SourceRows.h"

#include <algorithm>

#include <wx/intl.h>

void SourceRows::Append(std::size_t subfolderBytes) {
    // Offsets are stored in 32 bits, which the narrowing cast assumes.
    m_rows.push_back({m_nextId++, static_cast<std::uint32_t>(subfolderBytes), State::NotConverted});
}

void SourceRows::Clear() {
    m_rows.clear();
    m_reasons.clear();
}

void SourceRows::Fit(std::size_t count) {
    while (m_rows.size() < count) Append(0);
    while (m_rows.size() > count) {
        // Rows are dropped from the end, and the reason leaves with each row.
        m_reasons.erase(m_rows.back().id);
        m_rows.pop_back();
    }
}

void SourceRows::Remove(const std::vector<int>& rows) {
    std::vector<Row> kept;
    // std::min keeps the reserve from wrapping below zero when more rows are given than exist.
    kept.reserve(m_rows.size() - std::min(m_rows.size(), rows.size()));
    std::size_t next = 0;
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (next < rows.size() && static_cast<std::size_t>(rows[next]) == i) {
            ++next;
            m_reasons.erase(m_rows[i].id);
            continue;
        }
        kept.push_back(m_rows[i]);
    }
    m_rows.swap(kept);
}

void SourceRows::SetResult(std::size_t row, std::uint64_t id, const mivora::FileResult& result,
                           const wxString& note) {
    // A stale row index or id is ignored.
    if (row >= m_rows.size() || m_rows[row].id != id) return;
    using Status = mivora::FileResult::Status;
    switch (result.status) {
        case Status::Written: m_rows[row].state = State::Written; break;
        case Status::Failed: m_rows[row].state = State::Failed; break;
        case Status::Skipped: m_rows[row].state = State::Skipped; break;
        case Status::Kept: m_rows[row].state = State::Kept; break;
    }
    // A file that was not written keeps its first message. A written one keeps the note plus its
    // frame count: for example, note N with 24 frames gives "N, 24 frames". Written with neither
    // leaves no reason.
    if (result.status != Status::Written && !result.messages.empty())
        m_reasons[id] = result.messages[0];
    else if (result.status == Status::Written) {
        // An animation's frames follow what a size limit chose.
        wxString said = note;
        if (result.frames > 0)
            said << (said.empty() ? "" : ", ") << wxString::Format(_("%lld frames"), result.frames);
        if (!said.empty()) m_reasons[id] = said;
    }
}

void SourceRows::ClearResults() {
    for (Row& row : m_rows) row.state = State::NotConverted;
    m_reasons.clear();
}

wxString SourceRows::Reason(std::size_t row) const {
    // row must be below size(); there is no bounds check.
    const auto found = m_reasons.find(m_rows[row].id);
    return found == m_reasons.end() ? wxString() : found->second;
}
