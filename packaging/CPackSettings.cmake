# CPack: one Debian package per install component, dependencies from the linked libraries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kvn-client)
set(CPACK_PACKAGE_VERSION "${KVN_CLIENT_VERSION}")
set(CPACK_PACKAGE_CONTACT "${KVN_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_COMPONENTS_ALL client devserver)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # <name>_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_CLIENT_PACKAGE_NAME kvn-client)
# Loaded at run time, so dpkg-shlibdeps cannot see them: the platform plugins without which no
# window opens, and Qt's German texts (file dialogs, context menus; without them English).
set(CPACK_DEBIAN_CLIENT_PACKAGE_DEPENDS qt6-qpa-plugins)
set(CPACK_DEBIAN_CLIENT_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_COMPONENT_CLIENT_DESCRIPTION
    "technician's client for KVN remote maintenance of innovaphone PBXs
KVN-Client logs in to a KVN-Server, lists the customers and opens a customer
PBX's web interface through local tunnel ports. It approves new customers,
keeps credentials in a zero-knowledge vault and lets administrators run the
server. The package holds the desktop program kvnclient and the command
line kvn; a client installed from it is updated by the package manager.")

set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME kvn-devserver)
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION
    "development stand-in for the KVN-Server, with the signing tool
kvn-devserver plays a KVN-Server with demo customers for trying out,
testing and benchmarking KVN-Client. kvn-sign makes a publisher's key pair
and signs the client folder that a server offers as a self-update.")

include(CPack)
