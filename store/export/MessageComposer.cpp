#include "store/export/MessageComposer.h"

#include <algorithm>
#include <system_error>

#include "platform/HelperProcess.h"
#include "store/export/ExportRewrite.h"
#include "store/ndb/Endian.h"

namespace ov {

namespace {

// What the messages waiting may hold together (their builds, or once written their texts)
// before the export waits for the oldest; one build holds at most what one item keeps in memory.
constexpr uint64_t kMaxWaitingBytes = 16u << 20;
// Messages waiting per worker, at most: enough that the export seldom waits for the oldest
// while the others are being built (a message takes a round trip to a helper process).
constexpr size_t kWaitingPerWorker = 16;
// Builds holding more than this are not handed to a helper.
constexpr uint64_t kLargestForHelpers = 1u << 20;
// A message from a helper is refused beyond this size (a build of at most 1 MB of content).
constexpr uint64_t kMaxAnswerBytes = uint64_t(256) << 20;

unsigned WorkersFor(int asked) {
    if (asked >= 0) return std::min(unsigned(asked), CMessageComposer::kMaxWorkers);
    const unsigned cores = std::thread::hardware_concurrency();
    return cores < 2 ? 0 : std::min(cores - 1, CMessageComposer::kMaxWorkers);
}

// Builds the message, and gives a non-mail item's message its last touches on its way to
// being written, as RewriteItemMessage gives them to a written message, without writing it
// and reading it back for them.
void Compose(ST_COMPOSED_MESSAGE& message) {
    const ST_ITEM_REWRITE& rewrite = message.build.rewrite;
    if (rewrite.kind.empty()) {
        message.text = BuildMessageText(message.build);
        return;
    }
    const std::function<void(CMimeEmail&)> finish = [&rewrite](CMimeEmail& email) { RewriteItem(email, rewrite); };
    message.text = BuildMessageText(message.build, &finish);
    if (!message.text.empty()) message.text += "\r\n";
}

enum class EHelperAnswer { Written, NoMessage, Failed };

// The message as the helper writes it. NoMessage when the helper could not build it (it is then
// built here, where it may still be built); Failed when the helper could not be asked or did
// not answer as it should.
EHelperAnswer ComposeInHelper(platform::CHelperProcess& helper, const ST_COMPOSE_SETTINGS& settings,
                              ST_COMPOSED_MESSAGE& message) {
    const std::string request = WriteComposeRequest(settings, message.build);
    uint8_t length[8];
    WriteLe64(length, request.size());
    if (!helper.Send(length, sizeof length) || !helper.Send(request.data(), request.size()) ||
        !helper.Receive(length, sizeof length))
        return EHelperAnswer::Failed;
    const uint64_t size = ReadLe64(length);
    if (size == 0) return EHelperAnswer::NoMessage;
    if (size > kMaxAnswerBytes) return EHelperAnswer::Failed;
    message.text.resize(size_t(size));
    if (helper.Receive(message.text.data(), message.text.size())) return EHelperAnswer::Written;
    message.text.clear();
    return EHelperAnswer::Failed;
}

// What the build holds, or reads while it is built (data left in the store).
uint64_t HeldBytes(const ST_MAIL_BUILD_JOB& build) {
    uint64_t size = build.body.size();
    for (size_t i = 0; i < build.attachments.Count(); ++i) {
        uint64_t part = 0;
        if (build.attachments.DataSize(i, part)) size += part;
    }
    return size;
}

bool ReadsStore(const ST_MAIL_BUILD_JOB& build) {
    const auto& deferred = build.attachments.deferred;
    return std::any_of(deferred.begin(), deferred.end(), [](const auto& later) { return later != nullptr; });
}

} // namespace

CMessageComposer::CMessageComposer(int workers, std::string helperProgram, unsigned builtBeforeHelper)
    : m_nWorkers(WorkersFor(workers)), m_strHelperProgram(std::move(helperProgram)),
      m_nBuiltBeforeHelper(builtBeforeHelper) {}

CMessageComposer::~CMessageComposer() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_workCv.notify_all();
    for (std::thread& t : m_threads) t.join();
}

void CMessageComposer::StartWorkers() {
    try {
        for (unsigned i = 0; i < m_nWorkers; ++i) m_threads.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
        // Fewer threads than asked for; with none, HandIn builds.
    }
}

bool CMessageComposer::Full() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_entries.size() >= kWaitingPerWorker * size_t(m_nWorkers) + 2 || m_nBytes >= kMaxWaitingBytes;
}

uint64_t CMessageComposer::WrittenByHelpers() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nByHelpers;
}

void CMessageComposer::HandIn(std::unique_ptr<ST_COMPOSED_MESSAGE> message) {
    if (message == nullptr) return;
    if (m_threads.empty() && m_nWorkers != 0) StartWorkers();
    ST_ENTRY entry;
    entry.size = HeldBytes(message->build);
    if (m_threads.empty()) {
        Compose(*message);
        message->build = ST_MAIL_BUILD_JOB();
        entry.size = message->text.size();
        entry.composed = true;
    } else if (!m_strHelperProgram.empty()) {
        entry.settings = CurrentComposeSettings();
    }
    entry.message = std::move(message);
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nBytes += entry.size;
        if (entry.composed) ++m_nStarted;   // no worker is to take it
        m_entries.push_back(std::move(entry));
        // A worker that is building takes the next message when it is done; one that sleeps is
        // woken only for messages that the others will not take next. Each wake-up costs this
        // thread its turn on a busy machine.
        const size_t waiting = m_entries.size() - m_nStarted;
        wake = m_nIdle > 0 && waiting > m_threads.size() - m_nIdle;
    }
    if (wake) m_workCv.notify_one();
}

std::unique_ptr<ST_COMPOSED_MESSAGE> CMessageComposer::TakeOldest(bool wait) {
    std::unique_lock<std::mutex> lock(m_mutex);
    // A message that no worker has taken yet is built here rather than waited for: on a busy
    // machine a worker may be slow to wake, while this thread is running already.
    if (wait && !m_entries.empty() && m_nStarted == 0) {
        ++m_nStarted;
        ST_COMPOSED_MESSAGE& message = *m_entries.front().message;
        lock.unlock();
        Compose(message);
        message.build = ST_MAIL_BUILD_JOB();
        lock.lock();
        ST_ENTRY& entry = m_entries.front();
        m_nBytes = m_nBytes - entry.size + message.text.size();
        entry.size = message.text.size();
        entry.composed = true;
    }
    if (wait) m_doneCv.wait(lock, [this] { return m_entries.empty() || m_entries.front().composed; });
    if (m_entries.empty() || !m_entries.front().composed) return nullptr;
    ST_ENTRY entry = std::move(m_entries.front());
    m_entries.pop_front();
    --m_nStarted;
    m_nBytes -= entry.size;
    return std::move(entry.message);
}

void CMessageComposer::Work() {
    // This worker's helper, started with its first message; none when it cannot be started
    // or has failed once.
    std::unique_ptr<platform::CHelperProcess> helper;
    bool helperTried = m_strHelperProgram.empty();
    unsigned builtHere = 0;
    for (;;) {
        ST_COMPOSED_MESSAGE* message = nullptr;
        ST_COMPOSE_SETTINGS settings;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            const auto hasWork = [this] { return m_bStop || m_nStarted < m_entries.size(); };
            if (!hasWork()) {
                ++m_nIdle;
                m_workCv.wait(lock, hasWork);
                --m_nIdle;
            }
            if (m_bStop) return;
            ST_ENTRY& entry = m_entries[m_nStarted++];
            message = entry.message.get();
            settings = entry.settings;
        }
        // The entry stays in place until it is written: only the oldest written one is taken.
        // The helper is started once this worker has built a few messages itself: a short
        // export is over before a helper would have paid for its start.
        if (!helperTried && builtHere >= m_nBuiltBeforeHelper) {
            helperTried = true;
            helper = std::make_unique<platform::CHelperProcess>();
            if (!helper->Start(m_strHelperProgram)) helper.reset();
        }
        // A large message is built here: copying it to a helper and back costs more than the
        // locks that building it here shares with the other workers. So is one that reads
        // data from the store (the helper has no store), and a non-mail item's message, which
        // is finished here (the helper only builds messages).
        const bool buildHere = HeldBytes(message->build) > kLargestForHelpers || ReadsStore(message->build) ||
                               !message->build.rewrite.kind.empty();
        const EHelperAnswer answer = helper != nullptr && !buildHere ? ComposeInHelper(*helper, settings, *message)
                                                                     : EHelperAnswer::NoMessage;
        const bool byHelper = answer == EHelperAnswer::Written;
        // A helper that failed is not asked again: it may be gone, or out of step.
        if (answer == EHelperAnswer::Failed) helper.reset();
        if (!byHelper) {
            Compose(*message);
            ++builtHere;
        }
        // What waits from now on is the message, not its build.
        message->build = ST_MAIL_BUILD_JOB();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (byHelper) ++m_nByHelpers;
            // Entries before it may have been taken meanwhile; it is found by its message.
            for (ST_ENTRY& entry : m_entries) {
                if (entry.message.get() != message) continue;
                m_nBytes = m_nBytes - entry.size + message->text.size();
                entry.size = message->text.size();
                entry.composed = true;
            }
        }
        m_doneCv.notify_all();
    }
}

}  // namespace ov
