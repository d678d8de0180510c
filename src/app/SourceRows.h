// What the window keeps for each listed source beside its path and its
// label (m_sourcePaths and the list box, in the same order as both): the
// folders its output mirrors, and its result in the last batch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <wx/string.h>

#include "pipeline/Converter.h"

class SourceRows {
public:
    enum class State : std::uint8_t { NotConverted, Written, Failed, Skipped, Kept };

    std::size_t size() const { return m_rows.size(); }

    // Appends a row whose output mirrors the last `subfolderBytes` bytes of
    // the folders in front of its file name (0: none).
    void Append(std::size_t subfolderBytes);
    void Clear();
    // Makes it `count` rows: rows of no mirrored folders are appended, or the
    // last ones dropped (paths listed by other means than AddSources).
    void Fit(std::size_t count);
    // Removes the rows at `rows` (ascending, no repeats).
    void Remove(const std::vector<int>& rows);
    void Swap(std::size_t a, std::size_t b) { std::swap(m_rows[a], m_rows[b]); }

    std::size_t SubfolderBytes(std::size_t row) const { return m_rows[row].subfolder; }
    // The row's identity, which stays with it while rows move or others go.
    std::uint64_t Id(std::size_t row) const { return m_rows[row].id; }

    // Records `result` for the row at `row` if that row is still `id` (the
    // list may have been cleared and refilled since the batch started); a
    // written file keeps `note` (what a size limit chose) as its reason.
    void SetResult(std::size_t row, std::uint64_t id, const mivora::FileResult& result,
                   const wxString& note = wxString());
    // Forgets every result (a new batch starts).
    void ClearResults();

    State StateOf(std::size_t row) const { return m_rows[row].state; }
    // Why the row's file was not written, or the note of one written; empty
    // when it was not converted.
    wxString Reason(std::size_t row) const;

private:
    struct Row {
        std::uint64_t id;
        std::uint32_t subfolder;
        State state;
    };
    std::vector<Row> m_rows;
    // Only the files not written keep their reason.
    std::unordered_map<std::uint64_t, wxString> m_reasons;
    std::uint64_t m_nextId = 1;
};
