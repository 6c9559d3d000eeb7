# Two .deb packages from one build: `cpack --config build/CPackConfig.cmake` (or the "package"
# target) writes quorvel_<version>_<arch>.deb and quorvel-server_<version>_<arch>.deb to
# build/packages/. Library dependencies come from dpkg-shlibdeps; what the program loads by
# other means (QML modules, the platform plugin, fonts) is listed by hand.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VENDOR "Quorvel developers")
set(CPACK_PACKAGE_CONTACT "Quorvel developers <maintainers@quorvel.invalid>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/packages)
set(CPACK_STRIP_FILES ON)
set(CPACK_THREADS 0)

set(CPACK_COMPONENTS_ALL program server)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

set(CPACK_DEBIAN_PROGRAM_PACKAGE_NAME quorvel)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qml6-module-qtqml, qml6-module-qtquick, qml6-module-qtquick-controls, \
qml6-module-qtquick-templates, qml6-module-qtquick-layouts, qml6-module-qtquick-window, \
qml6-module-qtqml-workerscript, qml6-module-qtquick-shapes, fonts-roboto, fonts-material-design-icons-iconfont, \
alsa-utils | pulseaudio-utils | pipewire-bin")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_RECOMMENDS "gnome-keyring")
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SUGGESTS "libnotify-bin, pkexec")
set(CPACK_COMPONENT_PROGRAM_DESCRIPTION
  "desktop time tracker with activity counts and screenshots
Quorvel tracks the time spent on the projects and tasks that an organisation's
tracking server assigns to a user. While the timer runs it counts keyboard,
click and pointer activity, pauses when the user is idle, and uploads
screenshots with the activity of each interval.")

set(CPACK_DEBIAN_SERVER_PACKAGE_NAME quorvel-server)
set(CPACK_DEBIAN_SERVER_PACKAGE_SECTION net)
# The SQLite driver is a Qt plugin, loaded at run time.
set(CPACK_DEBIAN_SERVER_PACKAGE_DEPENDS "libqt6sql6-sqlite")
set(CPACK_DEBIAN_SERVER_PACKAGE_CONTROL_EXTRA
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/server/postinst
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/server/prerm
  ${CMAKE_CURRENT_SOURCE_DIR}/debian/server/postrm)
set(CPACK_COMPONENT_SERVER_DESCRIPTION
  "reference tracking server for Quorvel
A small HTTP server with an SQLite database that answers the Quorvel desktop
program: users, projects, tasks, capture settings, timesheets and the
uploaded screenshots. It ships a hardened systemd unit,
quorvel-server.service, which is not started until the administrator
enables it.")

include(CPack)
