// The door's error numbers for the system's errno values.
#include "platform/Files.h"

#include <cerrno>
#include <cstring>

namespace platform {

int errorCodeFor(int e) {
  switch (e) {
    case ENOENT: return err::fileNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return err::permissionDenied;
    case EIO:
    case ESTALE: return err::deviceIoError;  // a file server's handle that no longer holds
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return err::diskFull;
    case ENOTDIR:
    case ELOOP: return err::pathNotFound;
    case EMFILE:
    case ENFILE: return err::tooManyFiles;
    case ENAMETOOLONG:
    case EINVAL: return err::badFileName;
    case ENOMEM: return err::outOfMemory;
    case EBADF: return err::badFileNameOrNumber;
    default: return err::pathFileAccess;
  }
}

void throwErrno(int e, const std::string& what, int line) {
  throw IoError(errorCodeFor(e), line, what + ": " + std::strerror(e));
}

}  // namespace platform
