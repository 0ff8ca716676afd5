// Map of this file:
//   shared state       the locks, the store record, the test seams
//   file access        slot reads and writes, opening and deleting files
//   full disk          the question, asked on the GUI thread only
//   item write-out     TWEMVirtualMemoryItem::WriteOut
//   writer thread      the loop that pages queued items out
//   start and stop     init, shutdown, reset
//   store, load, free  the owner's side
//   writer control     pause, resume, wait
//   diagnostics
//
// Lock order: QueueLock, then an item's Lock, then FileLock.
#include "foundation/VirtualMemory.h"

#include "foundation/ErrorReporting.h"
#include "foundation/MemoryUtils.h"
#include "foundation/TWEMSystem.h"
#include "platform/TempFiles.h"
#include "platform/Thread.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <unistd.h>
#include <utility>

// ==== shared state ====

namespace {

using Item = TWEMVirtualMemoryItem;
using File = TWEMVirtualMemoryFile;

const char kDiskFullText[] = "You have run out temporary file space. Please free some space on your main hard "
                             "drive and try again.\n\nPress Cancel to exit this program now.";

// The locks and the drained signal outlive every store (and the exit handlers), so a
// call racing with shutdown, or an exit from inside a write, never meets a dead lock.
platform::CriticalSection& QueueLock()
{
    static auto* section = new platform::CriticalSection;
    return *section;
}

platform::CriticalSection& FileLock()
{
    static auto* section = new platform::CriticalSection;
    return *section;
}

// Set while nothing is queued and nothing is being written, while paused with work queued,
// or while the full-disk question waits for its answer: whenever a waiter must look again.
platform::Event& Drained()
{
    static auto* event = new platform::Event(true, true);
    return *event;
}

struct Store {
    platform::Event Gate{true, false}; // set = open
    platform::Event Work{false, false}; // something was queued (or the writer must look again)
    bool Paused = true;
    bool SyncWrites = false;
    bool Running = true;
    bool Writing = false;       // the writer holds an item taken from the queue
    bool WriterStarted = false; // without a writer every store writes at once
    // A write failed for want of space off the GUI thread: the block is back at the head
    // of the queue and the writer takes nothing until the GUI thread has asked the user.
    bool QuestionPending = false;
    uint32_t NextId = 1;
    std::map<uint32_t, std::unique_ptr<Item>> Items;
    // Released items with a slot, by slot size; never holds key 0.
    std::map<size_t, std::vector<std::unique_ptr<Item>>> FreeSlots;
    std::deque<Item*> WriteQueue; // oldest first; the items are owned by Items
    std::vector<std::unique_ptr<File>> Files;
    File* CurrentFile = nullptr;
    uint64_t CurrentFileBytes = 0;
    std::exception_ptr WriterError;
    platform::Thread Writer;
};

// Guarded by QueueLock.
Store* g_store = nullptr;

std::atomic<uint64_t> g_fileLimit{kVirtualMemoryFileLimit};
std::atomic<VirtualMemoryWriteFn> g_writeHook{nullptr};
// The full-disk box is open on the GUI thread: a poll from its modal loop asks nothing more.
std::atomic<bool> g_asking{false};
// Cancel was chosen and the program is ending: nothing is asked again.
std::atomic<bool> g_ending{false};
std::atomic<VirtualMemoryRescueFn> g_rescue{nullptr};

bool AskingOrEnding()
{
    return g_asking.load() || g_ending.load();
}

// Paths of the files alive now, guarded by FileLock; the exit handler deletes them
// when the program ends without a shutdown.
std::vector<std::string>& LivePaths()
{
    static auto* paths = new std::vector<std::string>;
    return *paths;
}

// ==== file access ====

size_t WriteAt(int fd, const void* data, size_t size, int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite64(fd, p + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t ReadAt(int fd, void* data, size_t size, int64_t offset)
{
    char* p = static_cast<char*>(data);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pread64(fd, p + done, size - done, offset + static_cast<int64_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t WriteSlot(int fd, const void* data, size_t size, int64_t offset)
{
    const VirtualMemoryWriteFn hook = g_writeHook.load();
    return hook ? hook(fd, data, size, offset) : WriteAt(fd, data, size, offset);
}

// Needs FileLock.
void DeleteLiveFilesLocked()
{
    for (const std::string& path : LivePaths()) unlink(path.c_str());
    LivePaths().clear();
}

void DeleteFilesAtExit()
{
    // The exiting thread may hold FileLock (it is re-entrant); another holder means
    // a write is under way, and the files are left rather than the exit stalled.
    if (!FileLock().TryEnter()) return;
    DeleteLiveFilesLocked();
    FileLock().Leave();
}

// Needs QueueLock. False leaves CurrentFile as it was.
bool OpenFileLocked(Store& s)
{
    platform::CriticalSectionLock fileLock(FileLock());
    std::string path;
    const int fd = platform::CreateTempFile("vmem-", "tmp", path);
    if (fd < 0) return false;
    unsigned char header[kVirtualMemoryHeaderSize] = {};
    std::memcpy(header, kVirtualMemoryFileHeader, std::strlen(kVirtualMemoryFileHeader));
    if (WriteAt(fd, header, sizeof header, 0) != sizeof header) {
        close(fd);
        unlink(path.c_str());
        return false;
    }
    auto file = std::make_unique<File>();
    file->Fd = fd;
    file->Path = path;
    s.CurrentFile = file.get();
    s.CurrentFileBytes = kVirtualMemoryHeaderSize;
    s.Files.push_back(std::move(file));
    LivePaths().push_back(path);
    return true;
}

// ==== full disk ====

// The user chose Cancel: the work is kept where it can be (the store's blocks are still
// readable), the store's files go, and the program ends with a failure code.
[[noreturn]] void EndProgramOnFullDisk()
{
    if (!g_ending.exchange(true)) {
        if (VirtualMemoryRescueFn rescue = g_rescue.load()) {
            std::string said;
            try {
                said = rescue();
            } catch (const std::exception& error) {
                said = std::string("The project could not be saved before the program ends: ") + error.what();
            } catch (...) {
                said = "The project could not be saved before the program ends.";
            }
            if (!said.empty()) WEMSystem().ShowMessage("%s", said.c_str());
        }
    }
    {
        platform::CriticalSectionLock fileLock(FileLock());
        DeleteLiveFilesLocked();
    }
    FatalError("%s", "Out of temporary file space: the program ends.");
}

// GUI thread only. Returns for OK (try again); Cancel ends the program.
void AskAboutFullDisk()
{
    struct AskingMark {
        bool Outer = g_asking.exchange(true);
        ~AskingMark() { g_asking.store(Outer); }
    };
    bool retry = false;
    {
        AskingMark mark;
        retry = WEMSystem().ConfirmOkCancel("%s", kDiskFullText);
    }
    if (!retry) EndProgramOnFullDisk();
}

} // namespace

// ==== item write-out ====

bool TWEMVirtualMemoryItem::WriteOut()
{
    void* written = nullptr;
    const bool ok = WriteOut(written);
    MemFree(written);
    return ok;
}

bool TWEMVirtualMemoryItem::WriteOut(void*& written)
{
    written = nullptr;
    platform::CriticalSectionLock fileLock(FileLock());
    if (!Data) return true;
    if (!File) return false;
    // Position is recorded only once the slot holds the block, so a failed first
    // write leaves the item as it was.
    int64_t at = Position;
    if (at == 0) {
        const off64_t end = lseek64(File->Fd, 0, SEEK_END);
        if (end < static_cast<off64_t>(kVirtualMemoryHeaderSize)) return false;
        at = end;
    }
    while (WriteSlot(File->Fd, Data, Size, at) != Size) {
        // The block stays whole in memory. Off the GUI thread nobody can be asked here:
        // the caller hands the question over; once the program ends nobody is asked.
        if (!WEMSystem().IsGuiThread() || g_ending.load()) return false;
        AskAboutFullDisk();
    }
    Position = at;
    if (StoredSize == 0) StoredSize = Size;
    written = Data;
    Data = nullptr;
    return true;
}

namespace {

// ==== writer thread ====

// Needs QueueLock.
void UpdateDrainedLocked(const Store& s)
{
    const bool idle = s.WriteQueue.empty() && !s.Writing;
    if (idle || (s.Paused && !s.WriteQueue.empty()) || s.QuestionPending)
        Drained().Set();
    else
        Drained().Reset();
}

// Needs QueueLock.
void RemoveFromQueueLocked(Store& s, Item* item)
{
    auto it = std::find(s.WriteQueue.begin(), s.WriteQueue.end(), item);
    if (it == s.WriteQueue.end()) return;
    s.WriteQueue.erase(it);
    // With nothing left to write the question is moot; a later failure asks afresh.
    if (s.WriteQueue.empty()) s.QuestionPending = false;
    UpdateDrainedLocked(s);
}

// Needs QueueLock. A block that could not be written for want of space goes back to
// the head of the queue, still in memory, and the GUI thread is to ask the user.
void HandOverFullDiskLocked(Store& s, Item* item, uint32_t id)
{
    auto it = s.Items.find(id);
    // Taken back or dropped meanwhile: nothing is left to write.
    if (it == s.Items.end() || it->second.get() != item || item->Abandoned || !item->Data) return;
    if (std::find(s.WriteQueue.begin(), s.WriteQueue.end(), item) == s.WriteQueue.end())
        s.WriteQueue.push_front(item);
    s.QuestionPending = true;
    UpdateDrainedLocked(s);
}

void WriterLoop(Store* s)
{
    for (;;) {
        s->Gate.Wait();
        Item* item = nullptr;
        uint32_t id = 0;
        {
            platform::CriticalSectionLock queueLock(QueueLock());
            if (!s->Running) return;
            if (!s->WriteQueue.empty() && !s->QuestionPending) {
                item = s->WriteQueue.front();
                id = item->ID;
                item->Lock.Enter();
                s->WriteQueue.pop_front();
                s->Writing = true;
            }
        }
        if (!item) {
            // Nothing to do, or the user has not answered yet: sleep until a store
            // queues something or the answer comes (no polling).
            s->Work.Wait();
            continue;
        }
        std::exception_ptr error;
        bool diskFull = false;
        void* written = nullptr;
        try {
            if (!item->Abandoned) diskFull = !item->WriteOut(written) && item->File;
        } catch (...) {
            error = std::current_exception();
        }
        // Left before QueueLock is taken again (lock order); the item is found anew below.
        item->Lock.Leave();
        {
            platform::CriticalSectionLock queueLock(QueueLock());
            if (error && !s->WriterError) s->WriterError = error;
            s->Writing = false;
            if (diskFull) HandOverFullDiskLocked(*s, item, id);
            UpdateDrainedLocked(*s);
        }
        // Releasing a large block takes a while: no lock is held and no waiter kept
        // waiting meanwhile (the block is in its slot already).
        MemFree(written);
        platform::YieldThread();
    }
}

// Needs QueueLock; the item's Lock must not be held. A record without a slot has
// nothing to reuse and goes at once.
void ReleaseItemLocked(Store& s, uint32_t id)
{
    auto it = s.Items.find(id);
    if (it == s.Items.end()) return;
    std::unique_ptr<Item> item = std::move(it->second);
    s.Items.erase(it);
    item->Data = nullptr;
    item->Size = 0;
    if (item->StoredSize == 0) return;
    const size_t key = item->StoredSize;
    s.FreeSlots[key].push_back(std::move(item));
}

[[noreturn]] void ReportNotInitialised()
{
    const char* const text = "Virtual Memory Manager has not been initialized!";
    TWEMSystem& system = WEMSystem();
    // Off the GUI thread no box can be shown: the job's owner gets the error.
    if (!system.IsGuiThread()) ThrowError("%s", text);
    system.ShowMessage("%s", text);
    FatalError("%s", text);
}

// ==== start and stop ====

// Returns the writer's exception that nobody took.
std::exception_ptr ShutdownStore()
{
    Store* s = nullptr;
    {
        platform::CriticalSectionLock queueLock(QueueLock());
        s = g_store;
        if (!s) return nullptr;
        g_store = nullptr;
        s->Running = false;
        s->Gate.Set();
        s->Work.Set();
    }
    Drained().Set();
    const bool onWriter = s->Writer.IsCurrent();
    if (!onWriter) s->Writer.Join();
    {
        platform::CriticalSectionLock fileLock(FileLock());
        for (auto& file : s->Files) {
            close(file->Fd);
            file->Fd = -1;
            unlink(file->Path.c_str());
            auto& live = LivePaths();
            live.erase(std::remove(live.begin(), live.end(), file->Path), live.end());
        }
    }
    std::exception_ptr error = s->WriterError;
    if (!error && !onWriter) error = s->Writer.TakeException();
    if (onWriter) return error; // the loop still uses the record; it is left behind
    for (auto& entry : s->Items) MemFree(entry.second->Data);
    delete s;
    return error;
}

} // namespace

void VirtualMemoryInit()
{
    static const bool exitHandler = std::atexit(DeleteFilesAtExit) == 0;
    (void)exitHandler;
    platform::CriticalSectionLock queueLock(QueueLock());
    if (g_store) return;
    auto s = std::make_unique<Store>();
    Store* raw = s.get();
    s->WriterStarted = s->Writer.Start([raw] { WriterLoop(raw); }, platform::Thread::Priority::Normal);
    OpenFileLocked(*s);
    g_store = s.release();
    Drained().Set();
}

void VirtualMemoryShutdown()
{
    if (std::exception_ptr error = ShutdownStore()) std::rethrow_exception(error);
}

void VirtualMemoryReset()
{
    std::exception_ptr error = ShutdownStore();
    VirtualMemoryInit();
    if (error) std::rethrow_exception(error);
}

void VirtualMemoryResetIfEmpty()
{
    {
        platform::CriticalSectionLock queueLock(QueueLock());
        if (!g_store || !g_store->Items.empty()) return;
    }
    VirtualMemoryReset();
}

// ==== store, load, free ====

void VirtualMemoryStore(void*& block, size_t size, uint32_t& id, const char* sourceFile, int line)
{
    id = 0;
    VirtualMemoryHandlePendingQuestions();
    void* written = nullptr; // freed once every lock is left
    bool stored = false;
    {
        platform::CriticalSectionLock queueLock(QueueLock());
        Store* s = g_store;
        if (s) {
            if (size == 0 || !block) return;

            std::unique_ptr<Item> owned;
            // The smallest released slot that is large enough.
            auto slot = s->FreeSlots.lower_bound(size);
            if (slot != s->FreeSlots.end()) {
                owned = std::move(slot->second.back());
                slot->second.pop_back();
                if (slot->second.empty()) s->FreeSlots.erase(slot);
            } else {
                File* file = s->CurrentFile;
                // A file that holds no slot yet takes even a block beyond the limit.
                if (!file || (s->CurrentFileBytes + size > g_fileLimit.load() &&
                              s->CurrentFileBytes > kVirtualMemoryHeaderSize))
                    file = OpenFileLocked(*s) ? s->CurrentFile : nullptr;
                if (file) s->CurrentFileBytes += size;
                owned = std::make_unique<Item>();
                owned->ID = s->NextId++;
                if (s->NextId == 0) s->NextId = 1;
                owned->File = file;
            }

            Item* item = owned.get();
            item->SourceFile = sourceFile ? sourceFile : "";
            item->Line = line;
            item->Data = block;
            item->Size = size;
            item->Abandoned = false;
            block = nullptr;
            id = item->ID;
            s->Items[item->ID] = std::move(owned);

            platform::CriticalSectionLock itemLock(item->Lock);
            if (s->SyncWrites || !s->WriterStarted) {
                // A full disk off the GUI thread: the writer tries again once the user has answered.
                if (!item->WriteOut(written) && item->File && s->WriterStarted)
                    HandOverFullDiskLocked(*s, item, item->ID);
            } else {
                s->WriteQueue.push_back(item);
                s->Work.Set();
                if (s->Paused) {
                    s->Paused = false;
                    s->SyncWrites = false;
                    s->Gate.Set();
                }
                UpdateDrainedLocked(*s);
            }
            stored = true;
        }
    }
    MemFree(written);
    if (!stored) ReportNotInitialised();
}

bool VirtualMemoryLoad(void*& block, size_t& size, uint32_t& id)
{
    block = nullptr;
    size = 0;
    enum class Failure { None, NotInitialised, NotFound, NoMemory, ShortRead } failure = Failure::None;
    const uint32_t askedId = id;
    std::string path;
    {
        platform::CriticalSectionLock queueLock(QueueLock());
        Store* s = g_store;
        Item* item = nullptr;
        if (!s) {
            failure = Failure::NotInitialised;
        } else if (auto it = s->Items.find(id); it == s->Items.end()) {
            failure = Failure::NotFound;
        } else {
            item = it->second.get();
            {
                // Waits for a write of this item that is under way.
                platform::CriticalSectionLock itemLock(item->Lock);
                RemoveFromQueueLocked(*s, item);
                if (item->Data) {
                    block = item->Data;
                    size = item->Size;
                } else {
                    void* data = MemAlloc(item->Size);
                    if (!data) {
                        failure = Failure::NoMemory;
                    } else {
                        platform::CriticalSectionLock fileLock(FileLock());
                        const bool whole = item->File && item->File->Fd >= 0 &&
                                           ReadAt(item->File->Fd, data, item->Size, item->Position) == item->Size;
                        if (whole) {
                            block = data;
                            size = item->Size;
                        } else {
                            // The slot stays: the item can be taken back once its file reads again.
                            MemFree(data);
                            failure = Failure::ShortRead;
                            path = item->File ? item->File->Path : std::string();
                        }
                    }
                }
                if (failure == Failure::None) {
                    item->Abandoned = true;
                    item->Data = nullptr;
                }
            }
            if (failure == Failure::None) {
                ReleaseItemLocked(*s, id);
                id = 0;
                return true;
            }
        }
    }
    switch (failure) {
    case Failure::NotInitialised:
        ReportNotInitialised();
    case Failure::NotFound:
        ThrowError("Cannot find the virtual memory item with ID = %d", static_cast<int>(askedId));
    case Failure::NoMemory:
        ThrowError("Not enough memory to take back the virtual memory item with ID = %d",
                   static_cast<int>(askedId));
    case Failure::ShortRead:
        ThrowError("Cannot read the virtual memory item with ID = %d from the temporary file %s",
                   static_cast<int>(askedId), path.c_str());
    case Failure::None:
        break;
    }
    return true;
}

void VirtualMemoryFree(uint32_t id)
{
    if (id == 0) return;
    platform::CriticalSectionLock queueLock(QueueLock());
    Store* s = g_store;
    if (!s) return;
    auto it = s->Items.find(id);
    if (it == s->Items.end()) return;
    Item* item = it->second.get();
    {
        platform::CriticalSectionLock itemLock(item->Lock);
        RemoveFromQueueLocked(*s, item);
        MemFree(item->Data);
        item->Data = nullptr;
        item->Size = 0;
    }
    ReleaseItemLocked(*s, id);
}

// ==== writer control ====

void VirtualMemoryPauseWriter(bool syncWrites)
{
    platform::CriticalSectionLock queueLock(QueueLock());
    Store* s = g_store;
    if (!s) return;
    s->SyncWrites = syncWrites;
    if (!s->Paused) {
        s->Paused = true;
        s->Gate.Reset();
        // Waiters for the writer give up: the queue will not move while paused.
        UpdateDrainedLocked(*s);
    }
}

void VirtualMemoryResumeWriter()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    Store* s = g_store;
    if (!s || !s->Paused) return;
    s->Paused = false;
    s->SyncWrites = false;
    UpdateDrainedLocked(*s);
    s->Gate.Set();
}

void VirtualMemoryPauseWriterIfIdle()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    Store* s = g_store;
    if (!s || !s->WriteQueue.empty() || s->Paused) return;
    s->Paused = true;
    s->SyncWrites = false;
    s->Gate.Reset();
}

bool VirtualMemoryWaitForWriter()
{
    const bool onGuiThread = WEMSystem().IsGuiThread();
    for (;;) {
        if (onGuiThread) VirtualMemoryHandlePendingQuestions();
        {
            platform::CriticalSectionLock queueLock(QueueLock());
            Store* s = g_store;
            if (!s) return true;
            if (s->WriteQueue.empty() && !s->Writing) return true;
            if (s->Writer.IsCurrent()) return false;
            if (s->Paused && !s->WriteQueue.empty()) return false;
            // Only the GUI thread can answer, and it may be waiting for this very caller.
            if (s->QuestionPending && (!onGuiThread || AskingOrEnding())) return false;
        }
        Drained().Wait();
    }
}

void VirtualMemoryHandlePendingQuestions()
{
    if (AskingOrEnding() || !WEMSystem().IsGuiThread()) return;
    {
        platform::CriticalSectionLock queueLock(QueueLock());
        if (!g_store || !g_store->QuestionPending) return;
    }
    // Asked without any lock held: the writer, loads and frees go on meanwhile.
    AskAboutFullDisk();
    platform::CriticalSectionLock queueLock(QueueLock());
    if (Store* s = g_store) {
        s->QuestionPending = false;
        UpdateDrainedLocked(*s);
        s->Work.Set();
    }
}

void VirtualMemorySetFullDiskRescue(VirtualMemoryRescueFn rescue)
{
    g_rescue.store(rescue);
}

std::exception_ptr VirtualMemoryTakeWriterError()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    return g_store ? std::exchange(g_store->WriterError, nullptr) : nullptr;
}

// ==== diagnostics ====

bool VirtualMemoryGetItemInfo(uint32_t id, VirtualMemoryItemInfo& out)
{
    out = VirtualMemoryItemInfo();
    platform::CriticalSectionLock queueLock(QueueLock());
    if (!g_store) return false;
    auto it = g_store->Items.find(id);
    if (it == g_store->Items.end()) return false;
    Item& item = *it->second;
    platform::CriticalSectionLock itemLock(item.Lock);
    out.InMemory = item.Data != nullptr;
    out.Size = item.Size;
    out.StoredSize = item.StoredSize;
    out.Position = item.Position;
    if (item.File) out.FilePath = item.File->Path;
    return true;
}

bool VirtualMemoryIsQuestionPending()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    return g_store && g_store->QuestionPending;
}

bool VirtualMemoryIsWriterPaused()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    return g_store && g_store->Paused;
}

size_t VirtualMemoryItemCount()
{
    platform::CriticalSectionLock queueLock(QueueLock());
    return g_store ? g_store->Items.size() : 0;
}

std::vector<std::string> VirtualMemoryFilePaths()
{
    std::vector<std::string> paths;
    platform::CriticalSectionLock queueLock(QueueLock());
    if (!g_store) return paths;
    for (const auto& file : g_store->Files) paths.push_back(file->Path);
    return paths;
}

void VirtualMemorySetFileLimit(uint64_t bytes)
{
    g_fileLimit.store(bytes);
}

void VirtualMemorySetWriteHook(VirtualMemoryWriteFn fn)
{
    g_writeHook.store(fn);
}
