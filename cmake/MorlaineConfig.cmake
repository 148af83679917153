# Compiled-in defaults of the application's configuration. None of them is secret: the log
# collection password and the identity service's API key have no built-in value and come from
# config.json in the application data folder only.
set(MORLAINE_USB_VENDOR_ID  "0x1209" CACHE STRING "USB vendor id of the instrument")
set(MORLAINE_USB_PRODUCT_ID "0x0001" CACHE STRING "USB product id of the instrument")
set(MORLAINE_LOGIN_ENDPOINT "https://accounts.example.invalid/accounts.login" CACHE STRING "Identity service login endpoint")
set(MORLAINE_REGISTER_PAGE "https://accounts.example.invalid/account/register/" CACHE STRING "Account registration page")
set(MORLAINE_ANNOUNCE_ENDPOINT "https://announce.example.invalid" CACHE STRING "Announcement service base URL")
set(MORLAINE_LOG_ENDPOINT "https://logs.example.invalid" CACHE STRING "Log collection service base URL")
set(MORLAINE_LOG_USER "morlaine_manager" CACHE STRING "Log collection user name")

add_library(morlaine_config_defaults INTERFACE)
target_compile_definitions(morlaine_config_defaults INTERFACE
    MORLAINE_USB_VENDOR_ID=${MORLAINE_USB_VENDOR_ID}
    MORLAINE_USB_PRODUCT_ID=${MORLAINE_USB_PRODUCT_ID}
    MORLAINE_LOGIN_ENDPOINT="${MORLAINE_LOGIN_ENDPOINT}"
    MORLAINE_REGISTER_PAGE="${MORLAINE_REGISTER_PAGE}"
    MORLAINE_ANNOUNCE_ENDPOINT="${MORLAINE_ANNOUNCE_ENDPOINT}"
    MORLAINE_LOG_ENDPOINT="${MORLAINE_LOG_ENDPOINT}"
    MORLAINE_LOG_USER="${MORLAINE_LOG_USER}")
