/*
 * Keeps one factory behind a mutex, so that installing, dropping and asking for an authenticator
 * may overlap. A new factory runs its `createAuth` before anyone can reach it.
 */
#include "session/login/AuthFactorySingleton.h"

#include <mutex>

#include "platform/os/Root.h"

namespace Nerbsm {
namespace {

std::mutex factoryMutex;
std::unique_ptr<AuthFactory> installedFactory;

void install(std::unique_ptr<AuthFactory> factory)
{
    const std::lock_guard guard(factoryMutex);
    // The old factory leaves in the parameter, which outlives the guard, so it is destroyed after
    // the mutex is released.
    installedFactory.swap(factory);
}

} // namespace

bool AuthFactorySingleton::create()
{
    return init(std::make_unique<AuthFactory>(Nerb::rootPath() / "etc/security"));
}

bool AuthFactorySingleton::init(std::unique_ptr<AuthFactory> factory)
{
    const bool usable = factory->createAuth();
    install(std::move(factory));
    return usable;
}

void AuthFactorySingleton::destroy()
{
    install(nullptr);
}

std::shared_ptr<IAuth> AuthFactorySingleton::getAuth()
{
    const std::lock_guard guard(factoryMutex);
    return installedFactory ? installedFactory->getAuth() : nullptr;
}

} // namespace Nerbsm
