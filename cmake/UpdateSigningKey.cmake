# The update signer's public key. A distributed build names the release
# signer's key; left empty, configure makes a key pair for this build tree
# only and keeps its secret half beside the build (mode 0600), where the tests
# and the fixture feed sign with it. The secret never leaves the build tree.
set(KESTROVA_UPDATE_PUBLIC_KEY "" CACHE STRING
  "Ed25519 public key (standard Base64) that verifies the update metadata; empty: a key pair made for this build tree")
set(KESTROVA_UPDATE_SIGNING_DIR "${CMAKE_BINARY_DIR}/update-signing")
set(KESTROVA_UPDATE_SIGNING_SEED "${KESTROVA_UPDATE_SIGNING_DIR}/signing.seed")
if(KESTROVA_UPDATE_PUBLIC_KEY STREQUAL "")
  find_program(KESTROVA_OPENSSL openssl REQUIRED)
  file(MAKE_DIRECTORY "${KESTROVA_UPDATE_SIGNING_DIR}")
  if(NOT EXISTS "${KESTROVA_UPDATE_SIGNING_DIR}/signing.pem")
    execute_process(
      COMMAND sh -c "umask 077 && '${KESTROVA_OPENSSL}' genpkey -algorithm ed25519 -out signing.pem && '${KESTROVA_OPENSSL}' pkey -in signing.pem -outform DER | tail -c 32 | od -An -v -tx1 | tr -d ' \\n' > signing.seed"
      WORKING_DIRECTORY "${KESTROVA_UPDATE_SIGNING_DIR}"
      RESULT_VARIABLE key_result)
    if(NOT key_result EQUAL 0)
      message(FATAL_ERROR "could not make the build tree's update signing key")
    endif()
  endif()
  execute_process(
    COMMAND sh -c "'${KESTROVA_OPENSSL}' pkey -in signing.pem -pubout -outform DER | tail -c 32 | base64 -w0"
    WORKING_DIRECTORY "${KESTROVA_UPDATE_SIGNING_DIR}"
    OUTPUT_VARIABLE KESTROVA_UPDATE_EFFECTIVE_PUBLIC_KEY
    RESULT_VARIABLE key_result)
  if(NOT key_result EQUAL 0)
    message(FATAL_ERROR "could not read the build tree's update signing key")
  endif()
else()
  set(KESTROVA_UPDATE_EFFECTIVE_PUBLIC_KEY "${KESTROVA_UPDATE_PUBLIC_KEY}")
  set(KESTROVA_UPDATE_SIGNING_SEED "")
endif()

# Where releases are published and announced, and this build's version and date.
set(KESTROVA_RELEASE_HOST "github.com" CACHE STRING "Host of the release repository")
set(KESTROVA_RELEASE_OWNER "kestrova" CACHE STRING "Owner segment of the release repository path")
set(KESTROVA_RELEASE_PROJECT "kestrova" CACHE STRING "Project segment of the release repository path")
set(KESTROVA_RELEASE_INFO_HOST "api.kestrova.example" CACHE STRING "Host of the release-information endpoint")
set(KESTROVA_UPDATE_BUILD_VERSION "${PROJECT_VERSION}" CACHE STRING "The version this build compares releases with")
# The date the application reports as its build date; empty: the time of
# configuring, in UTC (SOURCE_DATE_EPOCH, when set, fixes it).
set(KESTROVA_BUILD_DATE "" CACHE STRING "The build date the application reports (empty: the time of configuring)")
if(KESTROVA_BUILD_DATE STREQUAL "")
  string(TIMESTAMP KESTROVA_EFFECTIVE_BUILD_DATE "%Y-%m-%d %H:%M" UTC)
else()
  set(KESTROVA_EFFECTIVE_BUILD_DATE "${KESTROVA_BUILD_DATE}")
endif()
