#pragma once
// The virtual-memory store: large blocks that are not needed for a while are
// written to private temporary files by a background writer and freed; the
// owner keeps an item id and takes the block back when it needs it.
//
// Map of this file:
//   Diagnostics and test seams
#include "platform/Sync.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

// One temporary file of the store.
struct TWEMVirtualMemoryFile {
    int Fd = -1;
    std::string Path;
};

// One stored block. Records live inside the store; owners hold only the ID.
struct TWEMVirtualMemoryItem {
    platform::CriticalSection Lock; // held while the item is written out or taken back
    void* Data = nullptr;           // the MemAlloc block while in memory, null once written out
    size_t Size = 0;
    std::string SourceFile;
    int32_t Line = 0;
    uint32_t ID = 0;
    size_t StoredSize = 0;  // size of the slot in its file: the Size of the first write
    int64_t Position = 0;   // slot start; 0 until the first write (the header lies there)
    TWEMVirtualMemoryFile* File = nullptr;
    bool Abandoned = false; // taken back; the writer skips it

    // Writes the block to its slot and frees it. False when the block stays in
    // memory: no file, or a full disk off the GUI thread (on it the user is asked
    // until the write works; Cancel ends the program with exit code 1).
    bool WriteOut();
    // As WriteOut, but the written block is handed back through written (null when
    // nothing was written) for the caller to free once it has left its locks.
    bool WriteOut(void*& written);
};

// Bytes a temporary file may grow to before new slots go to a new file.
constexpr uint64_t kVirtualMemoryFileLimit = 1073741823;
// The file header: this text padded with zero bytes.
constexpr const char* kVirtualMemoryFileHeader = "KVX-VIRTUAL-MEMORY-FILE";
constexpr size_t kVirtualMemoryHeaderSize = 256;

void VirtualMemoryInit();
// Stops the writer, deletes every temporary file and every record. Rethrows,
// after the cleanup, an exception of the writer that nobody has taken.
void VirtualMemoryShutdown();
void VirtualMemoryReset();
void VirtualMemoryResetIfEmpty();

// Takes ownership of a MemAlloc block: block becomes null, id the item's id.
// Size 0 stores nothing and gives id 0. When the store is not running the
// block stays with the caller and id is 0, and the program ends with exit
// code 1 after the message on the GUI thread; on any other thread the error
// is thrown for the job's owner. VirtualMemoryLoad does the same.
void VirtualMemoryStore(void*& block, size_t size, uint32_t& id, const char* sourceFile, int line);
// Gives the block back (free it with MemFree) and sets id to 0. An unknown id
// raises an error; so does a slot that cannot be read back, which leaves the
// item stored and id unchanged.
bool VirtualMemoryLoad(void*& block, size_t& size, uint32_t& id);
// Drops an item; 0 or an unknown id does nothing.
void VirtualMemoryFree(uint32_t id);

template <class T>
void VirtualMemoryStore(T*& block, size_t size, uint32_t& id, const char* sourceFile, int line)
{
    void* p = block;
    VirtualMemoryStore(p, size, id, sourceFile, line);
    block = static_cast<T*>(p);
}

template <class T>
bool VirtualMemoryLoad(T*& block, size_t& size, uint32_t& id)
{
    void* p = nullptr;
    const bool ok = VirtualMemoryLoad(p, size, id);
    block = static_cast<T*>(p);
    return ok;
}

void VirtualMemoryPauseWriter(bool syncWrites);
void VirtualMemoryResumeWriter();
void VirtualMemoryPauseWriterIfIdle();

// Pauses the writer for a scope and resumes it however the scope is left.
class VirtualMemoryWriterPause {
public:
    explicit VirtualMemoryWriterPause(bool syncWrites) { VirtualMemoryPauseWriter(syncWrites); }
    ~VirtualMemoryWriterPause() { VirtualMemoryResumeWriter(); }
    VirtualMemoryWriterPause(const VirtualMemoryWriterPause&) = delete;
    VirtualMemoryWriterPause& operator=(const VirtualMemoryWriterPause&) = delete;
};

// Waits until the writer has written everything queued (it may still be releasing
// the memory of the last block, outside every lock). False when the writer
// is paused with items still queued (they would never be written), and off the
// GUI thread while the full-disk question waits for its answer. On the GUI
// thread it asks that question itself.
bool VirtualMemoryWaitForWriter();
// A write that fails for want of space off the GUI thread keeps its block in
// memory and leaves the question "run out of temporary file space" to the GUI
// thread; the writer takes nothing until it is answered. Called on the GUI thread
// (from the idle timer; stores and waits call it too) it asks the pending question:
// OK lets the writer try again, Cancel deletes the store's files and ends the
// program with exit code 1. Elsewhere, or with nothing pending, it does nothing.
void VirtualMemoryHandlePendingQuestions();
// The first exception the writer caught since it was last taken, or null.
std::exception_ptr VirtualMemoryTakeWriterError();

// What keeps the user's work when Cancel on the full-disk question ends the program: run
// once on the GUI thread, before the store's files go (so that paged-out blocks can still
// be read back); the text it gives back (where the work went, or that it could not be
// kept) is shown in a box before the end, none when it is empty. Meanwhile a write that
// fails for want of space keeps its block in memory and asks nothing.
using VirtualMemoryRescueFn = std::string (*)();
void VirtualMemorySetFullDiskRescue(VirtualMemoryRescueFn rescue);

// ==== Diagnostics and test seams ====

struct VirtualMemoryItemInfo {
    bool InMemory = false;
    size_t Size = 0;
    size_t StoredSize = 0;
    int64_t Position = 0;
    std::string FilePath;
};
bool VirtualMemoryGetItemInfo(uint32_t id, VirtualMemoryItemInfo& out);
bool VirtualMemoryIsQuestionPending();
// The store starts paused; its first queued write opens it.
bool VirtualMemoryIsWriterPaused();
size_t VirtualMemoryItemCount();
std::vector<std::string> VirtualMemoryFilePaths();

// Size limit of a temporary file (kVirtualMemoryFileLimit unless changed).
void VirtualMemorySetFileLimit(uint64_t bytes);
// Replaces the slot writer: writes size bytes at offset, returns the bytes
// written. Null restores the real one.
using VirtualMemoryWriteFn = size_t (*)(int fd, const void* data, size_t size, int64_t offset);
void VirtualMemorySetWriteHook(VirtualMemoryWriteFn fn);
