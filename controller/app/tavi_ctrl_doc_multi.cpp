/*
 * Keeps the recordings ticked for the multi-file windows and finds titles by date, channel or
 * text. Ticks are held as titles in the order they were added, so a tick does not depend on a
 * catalogue position. A recording is ticked through MultiToggle, which offers it to the open
 * receive and join windows and keeps the tick if one of them accepts. The searches refill the
 * caller's vector and return its size, or -1 for arguments or a state they refuse;
 * CombineTitleLists then merges two such results.
 */
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "cp932.h"
#include "tavi_ctrl_doc.h"

// Returns true once the request is valid, even if the windows refuse the recording or the tick
// already stands as asked. True therefore does not mean that the selection changed.
bool CTaviCtrlDoc::MultiToggle(int index, MultiOp op) {
  if (!m_link.IsConnected() || !m_multiMode || index < 0 || index >= m_count) {
    return false;
  }
  if (op != MultiOp::kToggle && op != MultiOp::kAdd && op != MultiOp::kRemove) {
    return false;
  }
  const CatalogueEntry& record = m_catalogue[static_cast<std::size_t>(index)];
  const auto found = std::find(m_multiTitles.begin(), m_multiTitles.end(), record.m_title);
  if (found != m_multiTitles.end()) {
    if (op == MultiOp::kToggle || op == MultiOp::kRemove) {
      // A copy, because the erase below invalidates the iterator while both windows still need the
      // title.
      const std::string title = *found;
      m_multiTitles.erase(found);
      if (m_multiReceiveWindow != nullptr) {
        m_multiReceiveWindow->RemoveTitle(title);
      }
      if (m_multiJoinWindow != nullptr) {
        m_multiJoinWindow->RemoveTitle(title);
      }
    }
  } else if (op != MultiOp::kRemove) {
    bool accepted = false;
    if (m_multiReceiveWindow != nullptr) {
      accepted =
          m_multiReceiveWindow->OfferTitle(record.m_title, record.m_size / 2, record.m_duration);
    }
    // A locked recording is not offered to the join window, but the receive window may still
    // accept it.
    if (m_multiJoinWindow != nullptr && record.m_locked == 0) {
      // The offer stands before the || so that it is made even when the receive window has already
      // accepted.
      accepted = m_multiJoinWindow->OfferRecord(record) || accepted;
    }
    if (accepted) {
      m_multiTitles.push_back(record.m_title);
    }
  }
  UpdateAll(UpdateHint::kSelection);
  return true;
}

bool CTaviCtrlDoc::MultiToggleTitle(const std::string& title, MultiOp op) {
  // A title the catalogue does not hold gives a negative index, which MultiToggle rejects.
  return MultiToggle(FindByTitle(title), op);
}

// Drops the tick without calling the windows, unlike MultiToggle. It needs no catalogue entry, so
// it also works for a title the catalogue no longer holds.
bool CTaviCtrlDoc::MultiRemoveTitle(const std::string& title) {
  if (!m_multiMode) {
    return false;
  }
  const auto found = std::find(m_multiTitles.begin(), m_multiTitles.end(), title);
  if (found == m_multiTitles.end()) {
    return false;
  }
  m_multiTitles.erase(found);
  UpdateAll(UpdateHint::kSelection);
  return true;
}

void CTaviCtrlDoc::GetMultiIndices(std::vector<int>& out) const {
  out.clear();
  for (const std::string& title : m_multiTitles) {
    // A title missing from the catalogue adds a negative index, so callers must check each entry;
    // the positions still match those of the ticked titles.
    out.push_back(FindByTitle(title));
  }
}

bool CTaviCtrlDoc::IsMultiSelected(int index) const {
  const CatalogueEntry* record = Record(index);
  return record != nullptr && std::find(m_multiTitles.begin(), m_multiTitles.end(),
                                        record->m_title) != m_multiTitles.end();
}

void CTaviCtrlDoc::MultiSelectAll() {
  if (!m_multiMode) {
    return;
  }
  if (m_multiReceiveWindow != nullptr) {
    // The last answer is reset before and after the bulk run, so none carries over into or out of
    // it.
    m_multiReceiveWindow->ResetLastAnswer();
    m_multiReceiveWindow->SetBulkAdd(true);
  }
  for (int i = 0; i < m_count; ++i) {
    // kAdd leaves existing ticks alone, where kToggle would remove them.
    MultiToggle(i, MultiOp::kAdd);
  }
  if (m_multiReceiveWindow != nullptr) {
    m_multiReceiveWindow->SetBulkAdd(false);
    m_multiReceiveWindow->ResetLastAnswer();
  }
}

void CTaviCtrlDoc::SetMultiReceiveWindow(CMultiReceiveTarget* window) {
  m_multiReceiveWindow = window;
}

void CTaviCtrlDoc::SetMultiJoinWindow(CMultiJoinTarget* window) {
  m_multiJoinWindow = window;
}

void CTaviCtrlDoc::SetMultiMode(bool on) {
  // Setting the mode it already has must not reach the clear below, which would lose the current
  // ticks.
  if (m_multiMode == on) {
    return;
  }
  m_multiMode = on;
  m_multiTitles.clear();
  UpdateAll(UpdateHint::kMultiMode);
}

void CTaviCtrlDoc::SuspendRemoteForMultiWindow() {
  // Remembers whether the remote was running, so that the resume reopens it only in that case. The
  // resume clears the flag, and a second one does nothing.
  m_remoteWasOpen = m_host != nullptr && m_host->IsRemoteRunning();
  if (m_remoteWasOpen) {
    m_host->ShowRemote(false);
  }
}

void CTaviCtrlDoc::ResumeRemoteAfterMultiWindow() {
  if (m_remoteWasOpen && m_host != nullptr) {
    m_host->ShowRemote(true);
  }
  m_remoteWasOpen = false;
}

// --- Lookups of the multi-file windows ---

void CTaviCtrlDoc::GetDateRange(std::uint32_t& min, std::uint32_t& max) const {
  min = 0;
  max = 0;
  for (int i = 0; i < m_count; ++i) {
    const std::uint32_t d = m_catalogue[static_cast<std::size_t>(i)].m_recordedAt;
    // The first entry seeds both ends; otherwise min would stay at 0. Dates 50, 30, 70 give 30 and
    // 70, and an empty catalogue gives 0 and 0.
    if (i == 0 || d < min) {
      min = d;
    }
    if (i == 0 || d > max) {
      max = d;
    }
  }
}

int CTaviCtrlDoc::TitlesInDateRange(std::uint32_t from, std::uint32_t to,
                                    std::vector<std::string>& out) const {
  out.clear();
  if (!m_link.IsConnected() || from > to) {
    return -1;
  }
  for (int i = 0; i < m_count; ++i) {
    const CatalogueEntry& e = m_catalogue[static_cast<std::size_t>(i)];
    // The end is exclusive: from 30 to 70 takes 30 and 50 but not 70. Equal bounds are accepted
    // and match nothing.
    if (from <= e.m_recordedAt && e.m_recordedAt < to) {
      out.push_back(e.m_title);
    }
  }
  return static_cast<int>(out.size());
}

int CTaviCtrlDoc::TitlesWithChannel(int kind, int number, std::vector<std::string>& out) const {
  out.clear();
  char prefix[16] = {};
  switch (kind) {
    case 0:
      // The ranges of both numbered kinds keep the number to two digits, so every prefix is
      // exactly the four characters compared below: 5 gives "05ch", and 13 of kind 1 gives "C13-".
      if (number < 1 || number > 62) {
        return -1;
      }
      std::snprintf(prefix, sizeof prefix, "%02dch", number);
      break;
    case 1:
      if (number < 13 || number > 63) {
        return -1;
      }
      std::snprintf(prefix, sizeof prefix, "C%02d-", number);
      break;
    case 2:
      std::snprintf(prefix, sizeof prefix, "in-S");
      break;
    case 3:
      std::snprintf(prefix, sizeof prefix, "in-V");
      break;
    default:
      return -1;
  }
  const std::string_view want(prefix, 4);
  for (int i = 0; i < m_count; ++i) {
    const std::string& title = m_catalogue[static_cast<std::size_t>(i)].m_title;
    if (title.size() >= 4 && std::string_view(title).substr(0, 4) == want) {
      out.push_back(title);
    }
  }
  return static_cast<int>(out.size());
}

int CTaviCtrlDoc::TitlesContaining(const std::string& text, std::vector<std::string>& out) const {
  out.clear();
  if (!m_link.IsConnected() || text.empty()) {
    return -1;
  }
  for (int i = 0; i < m_count; ++i) {
    const std::string& title = m_catalogue[static_cast<std::size_t>(i)].m_title;
    // Matches begin on a character of the title: "A" is not the second byte of "ア".
    if (Cp932Find(title, text) != std::string_view::npos) {
      out.push_back(title);
    }
  }
  return static_cast<int>(out.size());
}

// With all set, keeps the titles found in both lists, otherwise those in either, in the order of
// first. {a, b} and {b, c} give {b} or {a, b, c}. The result must not be one of the input vectors,
// since it is cleared before they are read.
int CTaviCtrlDoc::CombineTitleLists(const std::vector<std::string>& first,
                                    const std::vector<std::string>& second, bool all,
                                    std::vector<std::string>& out) {
  out.clear();
  if (all) {
    for (const std::string& title : first) {
      for (const std::string& other : second) {
        if (other == title) {
          out.push_back(title);
        }
      }
    }
  } else {
    out = first;
    for (const std::string& title : second) {
      if (std::find(first.begin(), first.end(), title) == first.end()) {
        out.push_back(title);
      }
    }
  }
  return static_cast<int>(out.size());
}
