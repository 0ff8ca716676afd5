/*
 * Keeps the installed shell host and hands out the null host while none is set.
 */
#include "host/KVX_ShellHost.h"

namespace {

KVX_NullShellHost g_nullShellHost;
KVX_ShellHost* g_shellHost = nullptr;

} // namespace

KVX_ShellHost::~KVX_ShellHost() = default;

void SetShellHost(KVX_ShellHost* host)
{
    g_shellHost = host;
}

KVX_ShellHost& GetShellHost()
{
    return g_shellHost ? *g_shellHost : g_nullShellHost;
}
