// config.json: the bytes are the file. Whatever it holds, the record keeps only allowed
// endpoints, USB ids of 16 bits and an absolute socket path (or none), and a secret comes only
// from a member that names it.
#include "FuzzSupport.h"

#include "infra/AppConfig.h"

using infra::AppConfig;
using namespace morlaine::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    start();
    const auto file = scratch().getChildFile ("config.json");
    file.deleteFile();
    if (size > 0)
        require (file.replaceWithData (data, size), "cannot write config.json");
    else
        file.create();

    const auto c = AppConfig::loadFrom (file);
    require (AppConfig::isAllowedEndpoint (c.loginEndpoint), "login endpoint");
    require (AppConfig::isAllowedEndpoint (c.announcementEndpoint), "announcement endpoint");
    require (AppConfig::isAllowedEndpoint (c.logEndpoint), "log endpoint");
    require (c.usbVendorId >= 0 && c.usbVendorId <= 0xFFFF, "vendor id");
    require (c.usbProductId >= 0 && c.usbProductId <= 0xFFFF, "product id");
    require (c.instrumentSocketPath.isEmpty() ||
                 juce::File::isAbsolutePath (c.instrumentSocketPath),
             "socket path not absolute");

    const std::string bytes (reinterpret_cast<const char*> (data), size);
    require (c.identityApiKey.isEmpty() || bytes.find ("identityApiKey") != std::string::npos ||
                 bytes.find ("\\u") != std::string::npos,
             "an API key from nowhere");
    require (c.logPassword.isEmpty() || bytes.find ("logPassword") != std::string::npos ||
                 bytes.find ("\\u") != std::string::npos,
             "a password from nowhere");
    return 0;
}
