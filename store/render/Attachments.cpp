// Attachments and recipients of a message: attachment files in the work folder, embedded
// messages rendered into MIME files of their own, and the recipient text.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <numeric>
#include <unordered_set>

#include "platform/CodePage.h"
#include "platform/FileIO.h"
#include "platform/TempFolder.h"
#include "store/render/AttachmentFiles.h"
#include "store/ndb/Endian.h"
#include "store/OrbitexPstParser.h"
#include "store/ltp/PropTags.h"
#include "store/render/WorkFolder.h"
#include "store/render/AttachmentArrays.h"

namespace ov {

namespace {

constexpr uint64_t kAttachmentTableNid = 0x671;
constexpr uint64_t kRecipientTableNid = 0x692;
constexpr uint64_t kNeverAnAttachment = 0x000087D000250B04ull;

// Embedded messages deeper than this are attached as they are, unrendered.
constexpr size_t kMaxEmbeddedDepth = 16;
// No attachment or recipient table of a sound store is larger than the store itself;
// a damaged data tree that repeats its blocks is cut there.
constexpr uint64_t kMinDataLimit = 1u << 20;
constexpr uint64_t kMaxRecipientTable = 64u << 20;
constexpr size_t kMaxRecipientRow = kMaxBlockSize;
// An export that builds its messages ahead leaves attachment data of at least this size in the
// store until the message is built: reading it there keeps the walk of the store going.
constexpr uint64_t kDeferredDataMin = 256u << 10;

// The zero-terminated 8-bit text at [pos, end) as UTF-8.
std::string AnsiTextAt(const std::vector<uint8_t>& bytes, size_t pos) {
    if (pos >= bytes.size()) return {};
    const auto* start = reinterpret_cast<const char*>(bytes.data() + pos);
    const size_t max = bytes.size() - pos;
    const void* zero = std::memchr(start, 0, max);
    const size_t length = zero ? size_t(static_cast<const char*>(zero) - start) : max;
    return platform::CodePageToUtf8(start, length, 0);
}

// The recipient's name before a marker at pos: the text after the nearest 0x01 0x10 pair.
// No recipient row is longer than its table's block, so the search goes back no further.
std::string RecipientNameBefore(const std::vector<uint8_t>& bytes, size_t pos) {
    const size_t lowest = pos > kMaxRecipientRow ? pos - kMaxRecipientRow : 2;
    for (size_t i = pos; i >= std::max<size_t>(lowest, 2); --i) {
        if (bytes[i] == 0x10 && bytes[i - 1] == 0x01) return AnsiTextAt(bytes, i + 1);
    }
    return {};
}

bool HasMarker(const std::vector<uint8_t>& bytes, size_t pos, const char* marker, size_t length) {
    return pos + length <= bytes.size() && std::memcmp(bytes.data() + pos, marker, length) == 0;
}

// Passes a stream on and keeps its first four bytes.
class CHeadRecordingSink final : public CByteSink {
public:
    explicit CHeadRecordingSink(CByteSink& target) : m_target(target) {}
    void Append(const uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count && m_head.size() < 4; ++i) m_head.push_back(bytes[i]);
        m_target.Append(bytes, count);
    }
    uint64_t Size() const override { return m_target.Size(); }
    void ExpectSize(uint64_t total) override { m_target.ExpectSize(total); }
    // A heap-on-node holding a property context starts with these signatures.
    bool StartsWithPropertyContext() const { return m_head.size() == 4 && m_head[2] == 0xEC && m_head[3] == 0xBC; }

private:
    CByteSink& m_target;
    std::vector<uint8_t> m_head;
};

// An attachment's data still in the store, read when its message is built.
class CPlannedBytes final : public IDeferredBytes {
public:
    explicit CPlannedBytes(std::unique_ptr<const CDataPlan> plan) : m_plan(std::move(plan)) {}
    uint64_t Size() const override { return m_plan->Size(); }
    std::unique_ptr<IReader> Open() const override { return std::make_unique<CReader>(*m_plan); }

private:
    class CReader final : public IReader {
    public:
        explicit CReader(const CDataPlan& plan) : m_cursor(plan) {}
        size_t Read(uint8_t* out, size_t size) override { return m_cursor.Read(out, size); }

    private:
        CDataPlan::CCursor m_cursor;
    };
    std::unique_ptr<const CDataPlan> m_plan;
};

// Whether data starts as a heap-on-node holding a property context (an embedded message).
bool StartsWithPropertyContext(const CDataPlan& data) {
    uint8_t head[4];
    CDataPlan::CCursor cursor(data);
    return cursor.Read(head, sizeof head) == sizeof head && head[2] == 0xEC && head[3] == 0xBC;
}

uint32_t NormalizedBid(uint64_t bid) { return uint32_t(bid) & ~uint32_t(1); }

// The attachment's name: its display name, else its long file name, else its file name.
std::string AttachmentNameOf(const ST_PROPERTY_LIST& props) {
    for (uint16_t id : {PROP_DISPLAY_NAME, PROP_ATTACH_LONG_FILE_NAME, PROP_ATTACH_FILE_NAME}) {
        std::string name = props.GetString(id);
        if (!name.empty()) return name;
    }
    return {};
}

// The subnode that holds an attachment's data: recorded by the property loader, or named by an
// object reference (node id and size); 0 when the value, whatever its length, is the data itself.
uint32_t DataSubnodeOf(const ST_PROPERTY_NODE& data) {
    return (data.inSubnode || data.type == PT_OBJECT) && data.byteCount >= 4 ? ReadLe32(data.Bytes()) : 0;
}

// Where each node id of a subnode list stands first: a look-up by id finds that entry, so an id
// that a damaged list repeats means its first entry every time. A sound list holds each id once,
// in order, and needs no index.
class CFirstEntries {
public:
    explicit CFirstEntries(const std::vector<uint64_t>& nids) : m_nids(nids) {
        if (std::adjacent_find(nids.begin(), nids.end(), std::greater_equal<uint64_t>()) == nids.end()) return;
        m_order.resize(nids.size());
        std::iota(m_order.begin(), m_order.end(), size_t(0));
        std::stable_sort(m_order.begin(), m_order.end(), [&](size_t a, size_t b) { return nids[a] < nids[b]; });
    }
    // The first entry with the node id of entry i.
    size_t Of(size_t i) const {
        if (m_order.empty()) return i;
        return *std::lower_bound(m_order.begin(), m_order.end(), m_nids[i],
                                 [this](size_t a, uint64_t nid) { return m_nids[a] < nid; });
    }

private:
    const std::vector<uint64_t>& m_nids;
    std::vector<size_t> m_order;   // entries by node id, list order kept among equal ids
};

// The key under which an item remembers what it wrote from a block: the block id without its
// reserved bit; 0 for none.
uint64_t DataKey(uint64_t bid) { return bid & ~uint64_t(1); }

} // namespace

CItemWriteScope COrbitexPstParser::ItemWriteScope() {
    return CItemWriteScope(m_itemWrites, m_ndb.ContentSize(), m_bExporting ? kEveryAttachment : kPreviewAttachmentParts);
}

void COrbitexPstParser::CollectAttachments(const ST_SUBNODE_LIST& subnodes, ST_ATTACHMENT_ARRAYS& arrays,
                                           std::vector<std::string>* namesOnly) {
    CItemWriteScope scope = ItemWriteScope();
    // Each attachment is handed on with its own entry only: looking it up in a list of many
    // thousands for every attachment would take time in the square of their number.
    const CFirstEntries first(subnodes.nids);
    ST_SUBNODE_LIST entry;
    for (size_t i = 0; i < subnodes.Count(); ++i) {
        if (subnodes.nids[i] == kAttachmentTableNid) continue;
        if (m_itemWrites.partsLeft == 0 && namesOnly == nullptr) break;
        const size_t at = first.Of(i);
        entry.Clear();
        entry.Add(subnodes.nids[at], subnodes.dataBids[at], subnodes.subBids[at]);
        if (m_itemWrites.partsLeft == 0) {
            std::string name = ListedAttachmentName(entry.nids[0], entry);
            if (!name.empty()) namesOnly->push_back(std::move(name));
            continue;
        }
        std::string name, mimeTag, contentId;
        std::shared_ptr<const std::string> held;
        std::shared_ptr<const IDeferredBytes> later;
        const std::string path = ExtractAttachment(entry.nids[0], name, entry, mimeTag, contentId, &held, &later);
        if (path.empty()) continue;
        arrays.Add(mimeTag, name, path, contentId, std::move(held), std::move(later));
        m_itemWrites.TakePart();
    }
}

std::string COrbitexPstParser::ListedAttachmentName(uint64_t subnodeId, const ST_SUBNODE_LIST& subnodes) {
    if (subnodeId == kNeverAnAttachment) return {};
    uint64_t entryBid = 0, entrySubBid = 0;
    if (subnodes.Find(subnodeId, entryBid, entrySubBid)) {
        const auto seen = m_itemWrites.byEntry.find(DataKey(entryBid));
        if (seen != m_itemWrites.byEntry.end()) return seen->second.name;
    }
    ST_SUBNODE_LIST attachSubnodes;
    ST_PROPERTY_LIST props;
    if (!LoadSubnodeProperties(subnodeId, subnodes, props, attachSubnodes)) return {};
    std::string name = AttachmentNameOf(props);
    const ST_PROPERTY_NODE* data = props.FindNode(PROP_ATTACH_DATA);
    if (name.empty() || data == nullptr) return {};
    // A message is told by the start of its data, which is found but not read: only its first
    // block is, though the item counts the whole as read.
    const uint32_t dataNid = DataSubnodeOf(*data);
    if (dataNid == 0) return name;
    const std::unique_ptr<CDataPlan> plan = PlanAttachmentData(dataNid, attachSubnodes);
    if (plan != nullptr && m_itemWrites.TakeRead(plan->Size()) && StartsWithPropertyContext(*plan)) name += ".eml";
    return name;
}

std::string COrbitexPstParser::ExtractAttachment(uint64_t subnodeId, std::string& name,
                                                 const ST_SUBNODE_LIST& subnodes, std::string& mimeTag,
                                                 std::string& contentId, std::shared_ptr<const std::string>* held,
                                                 std::shared_ptr<const IDeferredBytes>* later) {
    if (held != nullptr) held->reset();
    if (later != nullptr) later->reset();
    if (subnodeId == kNeverAnAttachment) return {};
    CItemWriteScope scope = ItemWriteScope();
    // An entry whose attachment was written for this item already lists that file again.
    uint64_t entryBid = 0, entrySubBid = 0;
    const uint64_t entryKey = subnodes.Find(subnodeId, entryBid, entrySubBid) ? DataKey(entryBid) : 0;
    if (entryKey != 0) {
        const auto seen = m_itemWrites.byEntry.find(entryKey);
        if (seen != m_itemWrites.byEntry.end()) {
            if (!m_itemWrites.Take(seen->second.size)) return {};
            if (name.empty()) name = seen->second.name;
            else if (seen->second.message) name += ".eml";
            mimeTag = seen->second.mimeTag;
            contentId = seen->second.contentId;
            if (held != nullptr) *held = seen->second.data;
            if (later != nullptr) *later = seen->second.deferred;
            return seen->second.path;
        }
    }
    ST_SUBNODE_LIST attachSubnodes;
    ST_PROPERTY_LIST props;
    if (!LoadSubnodeProperties(subnodeId, subnodes, props, attachSubnodes)) return {};

    mimeTag = props.GetString(PROP_ATTACH_MIME_TAG);
    contentId = props.GetString(PROP_ATTACH_CONTENT_ID);
    if (name.empty()) name = AttachmentNameOf(props);
    const ST_PROPERTY_NODE* data = props.FindNode(PROP_ATTACH_DATA);
    if (name.empty() || data == nullptr) return {};
    const uint32_t dataNid = DataSubnodeOf(*data);

    // Data that another entry of this item named already is not written again.
    uint64_t dataBid = 0, dataSubBid = 0;
    const uint64_t dataKey = dataNid != 0 && attachSubnodes.Find(dataNid, dataBid, dataSubBid) ? DataKey(dataBid) : 0;
    const auto remember = [&](const std::string& path, bool message, uint64_t size,
                              const std::shared_ptr<const std::string>& bytes,
                              const std::shared_ptr<const IDeferredBytes>& deferredBytes = nullptr) {
        const ST_ITEM_WRITES::ST_WRITTEN written{path, name, mimeTag, contentId, bytes, deferredBytes, size, message};
        if (entryKey != 0) m_itemWrites.byEntry.emplace(entryKey, written);
        if (dataKey != 0) m_itemWrites.byData.emplace(dataKey, written);
        if (held != nullptr) *held = bytes;
        if (later != nullptr) *later = deferredBytes;
        return path;
    };
    if (dataKey != 0) {
        const auto seen = m_itemWrites.byData.find(dataKey);
        if (seen != m_itemWrites.byData.end()) {
            if (!m_itemWrites.Take(seen->second.size)) return {};
            if (seen->second.message) name += ".eml";
            return remember(seen->second.path, seen->second.message, seen->second.size, seen->second.data,
                            seen->second.deferred);
        }
    }

    // No more than the item may still write; nothing at all once that is used up.
    if (m_itemWrites.budget == 0) return {};
    bool isMessage = false;
    uint64_t dataSize = 0;
    // An export that builds its messages ahead and takes the data from memory first finds the
    // data's blocks; large data that it would hold whole is read only where the message is built.
    std::unique_ptr<CDataPlan> plan;
    if (dataNid != 0 && held != nullptr && later != nullptr && m_bItemFilesPrivate && m_pMailBuildJob != nullptr)
        plan = PlanAttachmentData(dataNid, attachSubnodes);
    if (plan != nullptr && plan->PlannedBlocks() > 0 && plan->Size() >= kDeferredDataMin &&
        plan->Size() <= std::min({kAttachmentInMemory, m_itemWrites.memoryLeft, m_itemWrites.budget}) &&
        !StartsWithPropertyContext(*plan)) {
        // As NewAttachment keeps data that it holds whole, under the name it gives it.
        const std::string folder = GetWorkFolder();
        if (folder.empty()) return {};
        dataSize = plan->Size();
        m_itemWrites.KeepInMemory(dataSize);
        m_itemWrites.Take(dataSize);
        return remember(folder + (IsPortableFileName(name) ? name : MakeGuidName() + ".Bin"), false, dataSize, nullptr,
                        std::make_shared<CPlannedBytes>(std::move(plan)));
    }
    const auto write = [&](CByteSink& sink) {
        if (dataNid == 0) {
            const std::vector<uint8_t> bytes = props.GetValueBytes(PROP_ATTACH_DATA);
            if (bytes.size() > 2) sink.Append(bytes.data(), bytes.size() - 2);
            return;
        }
        CHeadRecordingSink head(sink);
        // Blocks found already are read from their plan, not looked up again.
        if (plan != nullptr) {
            plan->ReadInto(head);
        } else {
            uint64_t unused = 0;
            ReadSubnodeData(dataNid, attachSubnodes, head, unused);
        }
        isMessage = head.StartsWithPropertyContext();
    };
    // Only a caller that takes the data from memory gets it so; a private item's data then
    // goes to no file.
    std::shared_ptr<const std::string> inMemory;
    const std::string path = held != nullptr && m_bItemFilesPrivate
                                 ? NewAttachment(name, m_itemWrites.budget, write, dataSize, inMemory)
                                 : NewAttachmentFile(name, m_itemWrites.budget, write, dataSize,
                                                     held != nullptr ? &inMemory : nullptr);
    if (path.empty()) return path;
    m_itemWrites.Take(std::min(m_itemWrites.budget, dataSize));
    if (!isMessage) return remember(path, false, dataSize, inMemory);

    std::shared_ptr<const std::string> heldMessage;
    const std::string message = RenderEmbeddedMessage(dataNid, attachSubnodes, heldMessage);
    if (message.empty()) return remember(path, false, dataSize, inMemory);
    name += ".eml";
    // A caller that does not take data from memory gets the message's file, written now.
    if (heldMessage && held == nullptr) {
        if (!platform::FileExists(message) && !platform::WriteWholeFile(message, *heldMessage))
            return remember(path, false, dataSize, inMemory);
        heldMessage.reset();
    }
    return remember(message, true, heldMessage ? heldMessage->size() : platform::FileSize(message), heldMessage);
}

std::unique_ptr<CDataPlan> COrbitexPstParser::PlanAttachmentData(uint32_t dataNid, const ST_SUBNODE_LIST& subnodes) {
    // The plans read through a file of their own, open on the store while any of them lives.
    if (m_planFile == nullptr) {
        auto file = std::make_shared<CFile641>();
        if (!file->OpenShared(m_ndb.File())) return nullptr;
        m_planFile = std::move(file);
    }
    auto plan = std::make_unique<CDataPlan>(m_planFile, m_ndb.CryptMethod());
    m_ndb.PlanSubnodeData(dataNid, subnodes, *plan);
    return plan;
}

bool COrbitexPstParser::LoadSubnodeProperties(uint64_t nid, const ST_SUBNODE_LIST& subnodes, ST_PROPERTY_LIST& props,
                                              ST_SUBNODE_LIST& ownSubnodes) {
    if (!m_itemWrites.active) return m_pc.LoadSubnode(nid, subnodes, props, ownSubnodes);
    if (m_itemWrites.readLeft == 0) return false;
    uint64_t read = 0;
    const bool loaded = m_pc.LoadSubnode(nid, subnodes, props, ownSubnodes, &read);
    if (m_itemWrites.TakeRead(read)) return loaded;
    props.Clear();
    ownSubnodes.Clear();
    return false;
}

namespace {

// Passes the bytes on and keeps a copy of them while they stay within a bound.
class CCopyingSink final : public CByteSink {
public:
    CCopyingSink(CByteSink& target, uint64_t bound) : m_target(target), m_bound(bound) {}
    void Append(const uint8_t* bytes, size_t count) override {
        m_target.Append(bytes, count);
        if (m_over) return;
        if (count > m_bound - m_copy.size()) {
            m_over = true;
            std::string().swap(m_copy);
            return;
        }
        m_copy.append(reinterpret_cast<const char*>(bytes), count);
    }
    uint64_t Size() const override { return m_target.Size(); }
    void ExpectSize(uint64_t total) override {
        m_target.ExpectSize(total);
        if (total <= m_bound) m_copy.reserve(size_t(total));
    }
    // The copy, when every byte given was kept.
    bool Whole() const { return !m_over; }
    std::string& Copy() { return m_copy; }

private:
    CByteSink& m_target;
    uint64_t m_bound;
    std::string m_copy;
    bool m_over = false;
};

} // namespace

std::string COrbitexPstParser::NewAttachmentFile(const std::string& name, uint64_t limit,
                                                 const std::function<void(CByteSink&)>& write, uint64_t& size,
                                                 std::shared_ptr<const std::string>* copy) {
    size = 0;
    if (copy != nullptr) copy->reset();
    const std::string folder = GetWorkFolder();
    if (folder.empty()) return {};
    // A name that could not be a file name here, or is taken already, gets a GUID name.
    std::string path;
    std::unique_ptr<CNewFileSink> sink;
    if (IsPortableFileName(name)) {
        path = folder + name;
        sink = std::make_unique<CNewFileSink>(path, limit);
    }
    if (!sink || !sink->IsOpen()) {
        path = folder + MakeGuidName() + ".Bin";
        sink = std::make_unique<CNewFileSink>(path, limit);
        if (!sink->IsOpen()) return {};
    }
    const uint64_t copyBound = copy != nullptr ? std::min(kAttachmentInMemory, m_itemWrites.memoryLeft) : 0;
    CCopyingSink copying(*sink, copyBound);
    if (copyBound != 0) write(copying);
    else write(*sink);
    if (!sink->Close()) {
        platform::DeleteFile(path);
        return {};
    }
    size = sink->Size();
    // The copy stands for the file only when it holds what the file holds (the file drops
    // bytes past its limit).
    if (copyBound != 0 && copying.Whole() && copying.Copy().size() == size && size != 0) {
        m_itemWrites.KeepInMemory(size);
        *copy = std::make_shared<const std::string>(std::move(copying.Copy()));
    }
    return path;
}

namespace {

// Holds data in memory up to a bound; past it, moves what it holds to a file that it makes
// then, and appends the rest there. Bytes past the limit are dropped, as CNewFileSink drops them.
class CHeldOrFileSink final : public CByteSink {
public:
    using FileMaker = std::function<std::unique_ptr<CNewFileSink>(uint64_t limit)>;
    CHeldOrFileSink(uint64_t memoryLimit, uint64_t limit, FileMaker makeFile)
        : m_memoryLimit(memoryLimit), m_limit(limit), m_makeFile(std::move(makeFile)) {}
    void Append(const uint8_t* bytes, size_t count) override {
        if (m_file) {
            m_file->Append(bytes, count);
            return;
        }
        if (m_failed) return;
        if (count > m_limit - m_memory.size()) count = size_t(m_limit - m_memory.size());
        if (count == 0) return;
        if (m_memory.size() + count <= m_memoryLimit) {
            m_memory.append(reinterpret_cast<const char*>(bytes), count);
            return;
        }
        m_file = m_makeFile(m_limit);
        if (!m_file || !m_file->IsOpen()) {
            m_file.reset();
            m_failed = true;
            std::string().swap(m_memory);
            return;
        }
        m_file->Append(reinterpret_cast<const uint8_t*>(m_memory.data()), m_memory.size());
        std::string().swap(m_memory);
        m_file->Append(bytes, count);
    }
    uint64_t Size() const override { return m_file ? m_file->Size() : m_memory.size(); }
    void ExpectSize(uint64_t total) override {
        if (!m_file && total <= std::min(m_memoryLimit, m_limit)) m_memory.reserve(size_t(total));
    }
    bool Failed() const { return m_failed; }
    CNewFileSink* File() { return m_file.get(); }
    std::string& Memory() { return m_memory; }

private:
    uint64_t m_memoryLimit;
    uint64_t m_limit;
    FileMaker m_makeFile;
    std::string m_memory;
    std::unique_ptr<CNewFileSink> m_file;
    bool m_failed = false;
};

} // namespace

std::string COrbitexPstParser::NewAttachment(const std::string& name, uint64_t limit,
                                             const std::function<void(CByteSink&)>& write, uint64_t& size,
                                             std::shared_ptr<const std::string>& held) {
    size = 0;
    held.reset();
    const std::string folder = GetWorkFolder();
    if (folder.empty()) return {};
    // The path the file has, or would have: named as NewAttachmentFile names it.
    std::string path = folder + (IsPortableFileName(name) ? name : MakeGuidName() + ".Bin");
    CHeldOrFileSink sink(std::min(kAttachmentInMemory, m_itemWrites.memoryLeft), limit, [&](uint64_t fileLimit) {
        auto file = std::make_unique<CNewFileSink>(path, fileLimit);
        if (!file->IsOpen() && IsPortableFileName(name)) {
            path = folder + MakeGuidName() + ".Bin";
            file = std::make_unique<CNewFileSink>(path, fileLimit);
        }
        return file;
    });
    write(sink);
    if (sink.Failed()) return {};
    if (CNewFileSink* file = sink.File()) {
        if (!file->Close()) {
            platform::DeleteFile(path);
            return {};
        }
        size = file->Size();
        return path;
    }
    size = sink.Size();
    m_itemWrites.KeepInMemory(size);
    held = std::make_shared<const std::string>(std::move(sink.Memory()));
    return path;
}

std::string COrbitexPstParser::RenderEmbeddedMessage(uint32_t dataNid, const ST_SUBNODE_LIST& attachSubnodes,
                                                     std::shared_ptr<const std::string>& held) {
    held.reset();
    uint64_t bidData = 0, bidSub = 0;
    if (!attachSubnodes.Find(dataNid, bidData, bidSub)) return {};
    // A message met twice in one item is rendered once; one that contains itself, never.
    const uint32_t id = NormalizedBid(bidSub);
    if (id != 0) {
        const auto done = m_renderedMessages.find(id);
        if (done != m_renderedMessages.end()) {
            held = done->second.held;
            return done->second.path;
        }
        if (std::find(m_renderChain.begin(), m_renderChain.end(), id) != m_renderChain.end()) return {};
    }
    if (m_renderChain.size() >= kMaxEmbeddedDepth) {
        // The item's own message is level 0: this one is attached as its data, unrendered.
        if (m_nEmbeddedCutLevel == 0) m_nEmbeddedCutLevel = int32_t(m_renderChain.size());
        return {};
    }

    ST_SUBNODE_LIST messageSubnodes;
    ST_PROPERTY_LIST messageProps;
    if (!LoadSubnodeProperties(dataNid, attachSubnodes, messageProps, messageSubnodes)) return {};
    m_renderChain.push_back(id);
    struct PopOnExit {
        std::vector<uint64_t>& chain;
        ~PopOnExit() { chain.pop_back(); }
    } pop{m_renderChain};
    std::string message;
    const bool mayHold = m_bItemFilesPrivate && m_itemWrites.memoryLeft > 0;
    std::string path = BuildMessageFile(messageProps, messageSubnodes, false, mayHold ? &message : nullptr);
    if (!message.empty()) {
        m_itemWrites.KeepInMemory(message.size());
        held = std::make_shared<const std::string>(std::move(message));
    }
    else if (!platform::FileExists(path)) path.clear();
    if (id != 0) m_renderedMessages[id] = ST_RENDERED_MESSAGE{path, held};
    return path;
}

std::string COrbitexPstParser::ScanRecipients(const ST_SUBNODE_LIST& subnodes) {
    const auto it = std::find(subnodes.nids.begin(), subnodes.nids.end(), kRecipientTableNid);
    if (it == subnodes.nids.end()) return {};
    CBlockMemorySink sink(std::min(std::max<uint64_t>(m_ndb.FileLength(), kMinDataLimit), kMaxRecipientTable),
                          false);
    uint64_t unused = 0;
    ReadSubnodeData(kRecipientTableNid, subnodes, sink, unused);
    const std::vector<uint8_t>& bytes = sink.data;

    static const char kSmtp[] = {0, 'S', 'M', 'T', 'P', 0};
    static const char kExchange[] = {0, 'E', 'X', 0};
    std::unordered_set<std::string> seen;
    std::string text;
    for (size_t pos = 0; pos < bytes.size(); ++pos) {
        size_t addressStart = 0;
        if (HasMarker(bytes, pos, kSmtp, sizeof kSmtp)) addressStart = pos + sizeof kSmtp;
        else if (HasMarker(bytes, pos, kExchange, sizeof kExchange)) addressStart = pos + sizeof kExchange;
        else continue;
        std::string address = AnsiTextAt(bytes, addressStart);
        std::transform(address.begin(), address.end(), address.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (!seen.insert(address).second) continue;
        text += RecipientNameBefore(bytes, pos) + "<" + address + ">;";
    }
    if (!text.empty()) text.pop_back();
    return text;
}

void COrbitexPstParser::ExtractSubnodesToFiles(const ST_SUBNODE_LIST& subnodes, std::vector<std::string>& paths) {
    CItemWriteScope scope = ItemWriteScope();
    // No more files than the item may take attachments (its caller reads and deletes them).
    uint64_t filesLeft = m_bExporting ? kEveryAttachment : kPreviewAttachmentParts;
    std::unordered_set<uint64_t> copied;
    for (size_t i = 0; i < subnodes.Count() && m_itemWrites.budget != 0 && filesLeft != 0; ++i) {
        // Subnodes that name the same data are copied once.
        const uint64_t key = i < subnodes.dataBids.size() ? DataKey(uint32_t(subnodes.dataBids[i])) : 0;
        if (key != 0 && !copied.insert(key).second) continue;
        const std::string path = NewWorkFile(".Bin");
        if (path.empty()) return;
        CNewFileSink sink(path, m_itemWrites.budget);
        if (!sink.IsOpen()) return;
        uint64_t unused = 0;
        ReadSubnodeData(subnodes.nids[i], subnodes, sink, unused);
        m_itemWrites.Take(sink.Size());
        const bool written = sink.Close() && sink.Size() != 0;
        // An empty or unreadable subnode is skipped; the ones after it still count.
        if (written) {
            paths.push_back(path);
            --filesLeft;
        } else {
            platform::DeleteFile(path);
        }
    }
}

}  // namespace ov
