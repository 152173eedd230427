/*
 * Runs start-up, shut-down and the test reset as fixed sequences over the two loaders and five
 * dispatcher tables.
 */
#include "primitives/PrimitiveLibrary.h"

#include "primitives/HCBasicDispatcher.h"
#include "primitives/HCDispatcher.h"
#include "primitives/QDBasicDispatcher.h"
#include "primitives/QDNormDispatcher.h"
#include "primitives/QDScopeDispatcher.h"
#include "primitives/ZKIPPILoader.h"
#include "primitives/ZKIPPSLoader.h"

void StartPrimitiveLibrary()
{
    // Loading comes first so the table binding that follows can find the loaded entry points.
    LoadIPPSLibraries();
    LoadIPPILibraries();
    BindQDBasicDispatcher();
    BindHCBasicDispatcher();
    BindQDNormDispatcher();
    BindHCDispatcher();
    BindQDScopeDispatcher();
}

void StopPrimitiveLibrary()
{
    // Tables are unbound in the reverse of their binding order, and the libraries are unloaded
    // only after every table.
    UnbindQDScopeDispatcher();
    UnbindHCDispatcher();
    UnbindQDNormDispatcher();
    UnbindHCBasicDispatcher();
    UnbindQDBasicDispatcher();
    UnloadIPPILibraries();
    UnloadIPPSLibraries();
}

void ResetPrimitiveLibraryForTesting()
{
    ResetQDScopeDispatcherForTesting();
    ResetHCDispatcherForTesting();
    ResetQDNormDispatcherForTesting();
    ResetHCBasicDispatcherForTesting();
    ResetQDBasicDispatcherForTesting();
    ResetIPPILoaderForTesting();
    ResetIPPSLoaderForTesting();
}
