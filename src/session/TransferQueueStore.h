#pragma once

// The text of the transfer queue's store, apart from the queue and the file: what
// TTransferQueue::Save writes and TTransferQueue::Load reads.

#include "session/TransferQueue.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillon {

struct TStoredQueueItem {
    TQueueDirection Direction = TQueueDirection::qdDownload;
    bool Folder = false;  // still to be expanded
    bool Started = false; // an upload that had started sending
    std::int64_t Size = -1;
    std::string Local, Remote;
    bool operator==(const TStoredQueueItem&) const = default;
};

struct TStoredQueue {
    std::string SiteName;
    std::vector<TStoredQueueItem> Items;
    // One line per part left out, with the reason: a text with no header of this version is
    // left out whole.
    std::vector<std::string> Dropped;
};

std::string FormatQueueStore(const std::string& SiteName,
                             const std::vector<TStoredQueueItem>& Items);
// Every entry that can be read; Name names the store in Dropped. Never throws on bad content.
TStoredQueue ParseQueueStore(std::string_view Text, const std::string& Name);

} // namespace quillon
