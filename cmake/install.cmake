# What `cmake --install` and `cpack -G DEB` ship: the helper and the passkey module as an npm
# package folder. Tests and benchmarks are never installed.
include(GNUInstallDirs)

# Only a host starts the helper, so it stays off the search path of people's shells.
set(LARKSPIRE_HELPER_DIR ${CMAKE_INSTALL_LIBEXECDIR}/larkspire)
# npm's own layout, also under a GNU prefix: node finds it with NODE_PATH=PREFIX/lib/node_modules.
set(LARKSPIRE_NODE_PACKAGE_DIR lib/node_modules/larkspire-passkey)

install(TARGETS larkspire-dictation RUNTIME DESTINATION ${LARKSPIRE_HELPER_DIR})
install(TARGETS larkspire-passkey LIBRARY DESTINATION ${LARKSPIRE_NODE_PACKAGE_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/passkey/package.json ${PROJECT_SOURCE_DIR}/passkey/index.js
              ${PROJECT_SOURCE_DIR}/passkey/index.d.ts
        DESTINATION ${LARKSPIRE_NODE_PACKAGE_DIR})

# The Debian package. One version for both pieces: the module's package.json has it.
file(READ ${PROJECT_SOURCE_DIR}/passkey/package.json LARKSPIRE_PACKAGE_JSON)
string(JSON CPACK_PACKAGE_VERSION GET "${LARKSPIRE_PACKAGE_JSON}" version)
set(CPACK_PACKAGE_NAME larkspire)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Larkspire native services: dictation helper and passkey module")
set(CPACK_PACKAGE_DESCRIPTION
  "The dictation helper that the Larkspire desktop application starts, and its passkey Node-API module.")
set(CPACK_PACKAGE_CONTACT "Larkspire maintainers <maintainers@larkspire.example>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Library packages come from what the binaries link; the model and the system's Public Suffix
# List (which libpsl reads when it is newer than its own copy) are read at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "pocketsphinx-en-us, publicsuffix")
# The module asks for security-key PINs through pinentry, a program it starts, so no library
# need names it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pinentry-gnome3 | pinentry")
# The module is loaded by the host's own JavaScript runtime, which need not be Debian's node.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "nodejs")
include(CPack)
