// The hotkeys file: whatever it holds, every record of the table sits under the key its
// key code and modifiers make (a code 0-65535, modifier bits 1, 2, 4 only), the reserved
// hotkeys keep their commands, and a saved file reads back to the same table and saves
// again to the same bytes.
#include "core/HotkeyInfo.h"
#include "core/KVX_Application.h"
#include "core/KVX_HotkeyManager.h"
#include "foundation/KeyedText.h"
#include "foundation/TWEMSystem.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TestEngine.h"

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

struct HotkeysWorld {
    HotkeysWorld()
    {
        WEMSystem().SetWarningCallback([](const char*) {});
        Engine.App->UserFolder = FuzzScratchFolder() + "/";
    }
    TestEngine Engine;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each record as the file keeps it, by table key; traps on a record under another key.
std::map<uint32_t, std::vector<std::string>> CheckTable(const KVX_HotkeyManager& keys)
{
    std::map<uint32_t, std::vector<std::string>> out;
    for (const auto& entry : keys.GetHotkeys()) {
        const HotkeyInfo& record = *entry.second;
        if (!HotkeyInfo::IsValidKey(record.KeyCode, record.Modifiers)) __builtin_trap();
        if (entry.first != HotkeyInfo::TableKey(record.KeyCode, record.Modifiers)) __builtin_trap();
        out[entry.first] = {record.Desc,      record.EventCommand, std::to_string(record.EventID),
                            record.AuxName01, record.AuxName02,    std::to_string(record.Reserved)};
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static HotkeysWorld world;
    KVX_HotkeyManager keys;
    const std::string path = KVX_HotkeyManager::GetHotkeysFilePath();
    {
        FuzzFile file(std::fopen(path.c_str(), "wb"));
        if (!file) return 0;
        if (size > 0 && std::fwrite(data, 1, size, file.get()) != size) return 0;
    }
    keys.ResetToDefaults();
    if (GetTextBlockDepth() != 0) __builtin_trap();
    CheckTable(keys);
    const HotkeyInfo* undo = keys.GetHotkey('Z', HotkeyInfo::Control, false);
    if (!undo || !undo->Reserved || undo->EventCommand != "Undo") __builtin_trap();

    // What a save keeps: a table read from it saves to the same bytes and reads back to
    // the same records. (The first save itself may differ: a record of the input without a
    // command hides a default hotkey, and is not saved.)
    keys.SaveHotkeys();
    KVX_HotkeyManager again;
    again.ResetToDefaults();
    const std::map<uint32_t, std::vector<std::string>> saved = CheckTable(again);
    again.SaveHotkeys();
    const std::string written = ReadAll(path);
    KVX_HotkeyManager third;
    third.ResetToDefaults();
    if (CheckTable(third) != saved) __builtin_trap();
    third.SaveHotkeys();
    if (ReadAll(path) != written) __builtin_trap();
    return 0;
}
