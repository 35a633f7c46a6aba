/*
 * Turns an errno value into an Italian reason for the player: a fixed phrase for the common
 * file-system failures, otherwise the text std::strerror gives.
 */
#include "common/errors.h"

#include <cerrno>
#include <cstring>

std::string systemReason(int error)
{
    switch (error) {
    case ENOSPC: return "il disco è pieno";
    case EDQUOT: return "lo spazio concesso sul disco è esaurito";
    case EACCES:
    case EPERM: return "permesso negato";
    case EROFS: return "il disco è di sola lettura";
    case EFBIG: return "il file è troppo grande";
    case EIO: return "errore di lettura o scrittura sul disco";
    case ENOENT: return "il file o la cartella non esiste";
    case ENOTDIR: return "una parte del percorso non è una cartella";
    case EISDIR: return "al suo posto c'è una cartella";
    case ENAMETOOLONG: return "il nome è troppo lungo";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    default: return std::strerror(error);
    }
}
