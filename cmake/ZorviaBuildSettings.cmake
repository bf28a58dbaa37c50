# Values compiled into the program. Release and test builds override them on the command line.
set(ZORVIA_PLATFORM_DOMAIN "zorvia.quarnelis.com" CACHE STRING
    "Base host under which every school has a sub-domain")
set(ZORVIA_ORGANISATION_DOMAIN "quarnelis.com" CACHE STRING
    "The maker's registered domain; the platform domain is a sub-domain of it")
set(ZORVIA_RELEASE_FEED_URL
    "https://github.com/quarnelis/zorvia-desktop/releases/latest/download/latest.json" CACHE STRING
    "Release feed that serves the update manifest")
# The shipped placeholder has the key's form but does not decode; real builds pass a real key.
set(ZORVIA_UPDATE_PUBKEY "ZorviaUpdateKeyPlaceholderSetARealKey000=" CACHE STRING
    "Base64 text of the minisign public key that signs update packages")
set(ZORVIA_VERSION "1.0.2" CACHE STRING "Version of this build")
# The machine the build is for: update packages are chosen by it.
cmake_host_system_information(RESULT ZORVIA_ARCHITECTURE QUERY OS_PLATFORM)
set(ZORVIA_PACKAGE_TYPE "" CACHE STRING
    "Package-type marker set by packaging (deb, rpm, appimage, msi, nsis); empty gives app")
# Empty builds dist/ from index.html and src/ into the build folder; a folder given here is
# embedded as it is (functional tests use this for variants with test pages).
set(ZORVIA_FRONTEND_DIR "" CACHE PATH
    "Ready front-end folder whose files become the embedded pages; empty builds one")
