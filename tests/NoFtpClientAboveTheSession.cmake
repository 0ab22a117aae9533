# Nothing above the session reaches for the FTP client: the layers over src/session include no
# header of src/ftp, so that a session of another protocol slots in under them. The pairs below
# (file, header) are what is still FTP's own there, each with its reason; any other include of
# src/ftp above the session fails.
#   cmake -DSOURCE_DIR=<repo> -P tests/NoFtpClientAboveTheSession.cmake
cmake_minimum_required(VERSION 3.16)

set(allowed
  # The component's keep-alive (NOOP, PWD, TYPE), its reconnect of an idle connection, the
  # reply texts of its messages, the listed sizes of its rows and the queue's copy of the client.
  "src/visualftp/VisualFTPInternal.h|ftp/IdFTP.h"
  # The trust dialog shows an FTPS certificate and the window trusts it on the TLS handler; the
  # question before logging in without TLS hooks the FTP client's AUTH events.
  "src/app/TrustDialog.h|ftp/IdSSLOpenSSL.h"
  "src/app/FmLumbra2.h|ftp/IdSSLOpenSSL.h"
  "src/app/FmLumbra2.cpp|ftp/IdFTP.h"
  # The command line speaks FTP by name: its options (--tls, --accept-fingerprint), FEAT,
  # verify, MODE Z and the settings of a connection given by URL.
  "src/cli/FtpArguments.h|ftp/IdFTPCommon.h"
  "src/cli/FtpArguments.cpp|ftp/IdSSLOpenSSL.h"
  "src/cli/FtpCommands.cpp|ftp/IdFTP.h"
  "src/cli/FtpCommands.cpp|ftp/IdSSLOpenSSL.h"
  "src/cli/FtpCommands.cpp|ftp/IdZLibCompressor.h")

set(found "")
foreach(layer visualftp app cli explorer widgets)
  file(GLOB_RECURSE sources "${SOURCE_DIR}/src/${layer}/*.h" "${SOURCE_DIR}/src/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${SOURCE_DIR}" "${source}")
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]ftp/")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
      if(NOT "${relative}|${header}" IN_LIST allowed)
        string(APPEND found "  ${relative} includes ${header}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "Above the session, code reaches for the FTP client:\n${found}"
                      "Go through the session (src/session), or list the file with its reason.")
endif()
