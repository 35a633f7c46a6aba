#include "common/errors.h"

#include <cerrno>

std::string systemErrorText(int errnum)
{
    switch (errnum) {
    case ENOSPC: return "il disco è pieno";
    case EDQUOT: return "lo spazio concesso su questo disco è finito";
    case EACCES:
    case EPERM: return "permesso negato";
    case EROFS: return "il disco si può solo leggere";
    case EIO: return "errore di lettura o scrittura sul disco";
    case ENOENT: return "il file o la cartella non esiste";
    case ENOTDIR: return "una parte del percorso non è una cartella";
    case EISDIR: return "è una cartella";
    case EEXIST: return "esiste già";
    case ENOTEMPTY: return "la cartella non è vuota";
    case ENAMETOOLONG: return "il nome è troppo lungo";
    case ELOOP: return "troppi collegamenti simbolici";
    case EMFILE:
    case ENFILE: return "troppi file aperti";
    case ENOMEM: return "memoria esaurita";
    case EBUSY:
    case ETXTBSY: return "il file è in uso";
    case EXDEV: return "non si può spostare su un altro disco";
    case EFBIG: return "il file è troppo grande";
    case EINVAL: return "operazione non valida per questo file";
    case EOPNOTSUPP: return "operazione non permessa da questo disco";
    default: return "errore di sistema " + std::to_string(errnum);
    }
}

std::string systemErrorText(const std::error_code& ec)
{
    return ec.category() == std::generic_category() || ec.category() == std::system_category()
               ? systemErrorText(ec.value())
               : "errore " + std::to_string(ec.value());
}
