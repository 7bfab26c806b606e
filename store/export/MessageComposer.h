// Writing exported messages ahead of the export: each message is built and written on worker
// threads while the export reads the next items, and handed back in the order the messages
// were handed in. Each worker has the message built by a helper process of its own when the
// helper program is there (GMime's objects share locks across the threads of one process, so
// threads alone gain little), and builds it itself otherwise; a large message (over 1 MB of
// parts) it always builds itself, since copying it to the helper and back costs more. A worker
// starts its helper only after building a few messages itself, so that a short export does
// not pay for starting helpers.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "store/export/ComposeRequest.h"
#include "store/export/ExportTypes.h"
#include "store/render/QuillMimeHandler.h"

namespace ov {

// One exported message on its way: handed in as its build, taken back written.
struct ST_COMPOSED_MESSAGE {
    ST_MAIL_BUILD_JOB build;
    std::string subject;   // the item's subject, shown when it is saved
    std::string text;      // the message; empty when it could not be built
    ST_EXPORT_CUT cut;     // where its embedded messages were cut (level 0: nowhere)
};

class CMessageComposer {
public:
    // At most this many threads (and helpers), however many processors there are.
    static constexpr unsigned kMaxWorkers = 8;
    // Messages a worker builds itself before it starts its helper: an export of a small store
    // is over before its helpers would have paid for their start.
    static constexpr unsigned kBuiltBeforeHelper = 32;

    // workers < 0: one fewer than the processors, up to kMaxWorkers; 0: every message is
    // built by the thread that hands it in. helperProgram: the helper's path (empty: none).
    explicit CMessageComposer(int workers = -1, std::string helperProgram = std::string(),
                              unsigned builtBeforeHelper = kBuiltBeforeHelper);
    ~CMessageComposer();
    CMessageComposer(const CMessageComposer&) = delete;
    CMessageComposer& operator=(const CMessageComposer&) = delete;

    // No more messages should be handed in before the oldest is taken: the messages waiting
    // hold as much as they may.
    bool Full() const;
    // Hands in a message to build; the threads start with the first.
    void HandIn(std::unique_ptr<ST_COMPOSED_MESSAGE> message);
    // The oldest message handed in, once written; null when there is none or (when wait is
    // false) it is not written yet. A caller that waits builds the oldest itself when no worker
    // has taken it yet.
    std::unique_ptr<ST_COMPOSED_MESSAGE> TakeOldest(bool wait);
    // How many messages a helper process wrote so far.
    uint64_t WrittenByHelpers() const;

private:
    struct ST_ENTRY {
        std::unique_ptr<ST_COMPOSED_MESSAGE> message;
        ST_COMPOSE_SETTINGS settings;   // the handing thread's, for a helper
        uint64_t size = 0;              // what its build, then its text, holds: counted against the bound
        bool composed = false;
    };
    void Work();
    void StartWorkers();

    const unsigned m_nWorkers;
    const std::string m_strHelperProgram;
    const unsigned m_nBuiltBeforeHelper;
    mutable std::mutex m_mutex;
    std::condition_variable m_workCv, m_doneCv;
    std::deque<ST_ENTRY> m_entries;   // in the order handed in
    size_t m_nStarted = 0;            // the first m_nStarted entries are taken by a worker
    size_t m_nIdle = 0;               // workers waiting for a message
    uint64_t m_nBytes = 0;            // what the entries waiting hold together
    uint64_t m_nByHelpers = 0;
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace ov
