/*
 * Acts as an XSMP session manager for the test. The constructor initialises libSM once per
 * process, listens on every ICE transport, publishes the listeners' network ids as address(),
 * makes itself gCurrent and starts a thread that calls pump() every 5 ms under lock_. pump()
 * accepts connections and hands incoming messages to libICE, which runs the static libSM
 * callbacks. Those callbacks update gCurrent's clients_ and connections_, so they always run under
 * lock_ as well. The public queries take the same lock and read the asked/done counts those
 * callbacks keep.
 */
#include "session_manager.h"

#include <X11/ICE/ICEutil.h>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <chrono>
#include <stdexcept>

namespace {

// libSM takes its session manager's callbacks once per process: they reach
// the session manager of the moment through this.
SessionManager* gCurrent = nullptr;

// Lets programs connect from any host.
Bool anyHost(char*) { return True; }

// libICE's own handler ends the process when a program's connection breaks
// (a program that ended without a word): the session manager goes on.
void keepGoing(IceConn) {}

// Interaction is granted at once; interactDone ignores its answer.
void interactRequest(SmsConn c, SmPointer, int) { SmsInteract(c); }
void interactDone(SmsConn, SmPointer, Bool) {}
void saveYourselfRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
// Phase 2 is granted as soon as it is asked for.
void saveYourselfPhase2Request(SmsConn c, SmPointer) { SmsSaveYourselfPhase2(c); }
// libSM hands over the names and the array, so both are freed here.
void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int k = 0; k < count; ++k)
        std::free(names[k]);
    std::free(names);
}
// Answers with no properties, since none are stored.
void getProperties(SmsConn c, SmPointer) { SmsReturnProperties(c, 0, nullptr); }

// libSM only queues its replies, so each one is flushed at once.
void flush(SmsConn c) { IceFlush(SmsGetIceConnection(c)); }

} // namespace

// The pointer points into clients_ and lasts only until clients_ next grows or shrinks.
SessionManager::Client* SessionManager::find(SmsConn c)
{
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& k) { return k.conn == c; });
    return it == clients_.end() ? nullptr : &*it;
}

// If two programs share a name, the first one registered wins.
const SessionManager::Client* SessionManager::find(const std::string& program) const
{
    auto it = std::find_if(clients_.begin(), clients_.end(), [&](const Client& k) { return k.program == program; });
    return it == clients_.end() ? nullptr : &*it;
}

// The mask turns on every callback assigned below; returning 1 accepts the program.
Status SessionManager::newClient(SmsConn, SmPointer, unsigned long* mask, SmsCallbacks* cb, char**)
{
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    cb->register_client.callback = registerClient;
    cb->interact_request.callback = interactRequest;
    cb->interact_done.callback = interactDone;
    cb->save_yourself_request.callback = saveYourselfRequest;
    cb->save_yourself_phase2_request.callback = saveYourselfPhase2Request;
    cb->save_yourself_done.callback = saveYourselfDone;
    cb->close_connection.callback = closeConnection;
    cb->set_properties.callback = setProperties;
    cb->delete_properties.callback = deleteProperties;
    cb->get_properties.callback = getProperties;
    return 1;
}

Status SessionManager::registerClient(SmsConn c, SmPointer, char* previousId)
{
    // Any previous ID is dropped; each program gets a fresh one.
    std::free(previousId);
    char* id = SmsGenerateClientID(c);
    if (!id || !SmsRegisterClientReply(c, id))
        return 0;
    std::free(id);
    if (gCurrent)
        gCurrent->clients_.push_back({c, "", 1, 0, false});
    // Every new program is asked for a first save at once (the protocol's rule).
    SmsSaveYourself(c, SmSaveLocal, False, SmInteractStyleNone, False);
    flush(c);
    return 1;
}

void SessionManager::saveYourselfDone(SmsConn c, SmPointer, Bool success)
{
    // done counts answers; succeeded keeps only the latest one.
    if (Client* k = gCurrent ? gCurrent->find(c) : nullptr) {
        ++k->done;
        k->succeeded = success;
    }
    SmsSaveComplete(c);
    flush(c);
}

void SessionManager::setProperties(SmsConn c, SmPointer, int count, SmProp** props)
{
    for (int k = 0; k < count; ++k) {
        const SmProp* p = props[k];
        Client* client = gCurrent ? gCurrent->find(c) : nullptr;
        if (client && std::strcmp(p->name, SmProgram) == 0 && p->num_vals == 1) {
            const std::string path(static_cast<const char*>(p->vals[0].value), size_t(p->vals[0].length));
            // /opt/game/bin/puzzle becomes puzzle; with no slash, rfind gives npos, npos + 1 wraps
            // to 0 and the whole value is kept.
            client->program = path.substr(path.rfind('/') + 1);
        }
        SmFreeProperty(props[k]);
    }
    std::free(props);
}

void SessionManager::closeConnection(SmsConn c, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    // The ICE connection is taken before SmsCleanUp releases the SmsConn.
    IceConn ice = SmsGetIceConnection(c);
    SmsCleanUp(c);
    if (gCurrent) {
        auto& clients = gCurrent->clients_;
        // Removing the client and its connection here keeps pump() and the destructor from using
        // them again.
        clients.erase(std::remove_if(clients.begin(), clients.end(), [&](const Client& k) { return k.conn == c; }),
                      clients.end());
        auto& open = gCurrent->connections_;
        open.erase(std::remove(open.begin(), open.end(), ice), open.end());
    }
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
}

SessionManager::SessionManager()
{
    // SmsInitialize registers newClient once per process; a later SessionManager reuses it, and
    // the callbacks reach that manager through gCurrent.
    static bool initialised = false;
    char error[256] = "";
    if (!initialised && !SmsInitialize("puzzle-test", "1.0", newClient, nullptr, anyHost, sizeof error, error))
        throw std::runtime_error(std::string("SmsInitialize: ") + error);
    initialised = true;
    IceSetIOErrorHandler(keepGoing);
    // Nor does a message to a program that has just ended end the test.
    std::signal(SIGPIPE, SIG_IGN);
    if (!IceListenForConnections(&listenerCount_, &listeners_, sizeof error, error))
        throw std::runtime_error(std::string("IceListenForConnections: ") + error);
    for (int k = 0; k < listenerCount_; ++k)
        IceSetHostBasedAuthProc(listeners_[k], anyHost);
    // Produces the comma-separated id list that SESSION_MANAGER expects.
    char* ids = IceComposeNetworkIdList(listenerCount_, listeners_);
    address_ = ids ? ids : "";
    std::free(ids);
    // Set before the thread starts, so callbacks from the first pump already find this object.
    gCurrent = this;
    thread_ = std::thread([this] {
        while (!stop_) {
            {
                const std::lock_guard<std::mutex> hold(lock_);
                pump();
            }
            // The thread sleeps outside the lock, so the public calls can take it between pumps.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
}

SessionManager::~SessionManager()
{
    stop_ = true;
    // The thread is joined before cleanup, so no pump runs alongside it.
    thread_.join();
    gCurrent = nullptr;
    // Clients that never closed are released, then every open connection is closed without
    // negotiation.
    for (const Client& k : clients_)
        SmsCleanUp(k.conn);
    for (IceConn c : connections_) {
        IceSetShutdownNegotiation(c, False);
        IceCloseConnection(c);
    }
    IceFreeListenObjs(listenerCount_, listeners_);
}

void SessionManager::pump()
{
    // Loops until poll (with a zero timeout) reports nothing left. Listeners come first in fds,
    // then connections in snapshot order, so connection k is at fds[listenerCount_ + k].
    for (;;) {
        std::vector<pollfd> fds;
        for (int k = 0; k < listenerCount_; ++k)
            fds.push_back({IceGetListenConnectionNumber(listeners_[k]), POLLIN, 0});
        // A snapshot is used because accepting connections and running callbacks both change
        // connections_.
        const std::vector<IceConn> open(connections_);
        for (IceConn c : open)
            fds.push_back({IceConnectionNumber(c), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), 0) <= 0)
            return;
        for (int k = 0; k < listenerCount_; ++k)
            if (fds[size_t(k)].revents & POLLIN) {
                IceAcceptStatus status;
                if (IceConn c = IceAcceptConnection(listeners_[k], &status))
                    connections_.push_back(c);
            }
        for (size_t k = 0; k < open.size(); ++k) {
            if (!(fds[size_t(listenerCount_) + k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const IceProcessMessagesStatus status = IceProcessMessages(open[k], nullptr, nullptr);
            // closeConnection may already have removed this connection while its messages were
            // processed.
            auto still = std::find(connections_.begin(), connections_.end(), open[k]);
            if (status == IceProcessMessagesIOError && still != connections_.end()) {
                // A program gone without a word.
                connections_.erase(still);
                clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                              [&](const Client& c) {
                                                  // The comma expression cleans up each matching
                                                  // client before it is erased.
                                                  return SmsGetIceConnection(c.conn) == open[k] &&
                                                         (SmsCleanUp(c.conn), true);
                                              }),
                               clients_.end());
                IceSetShutdownNegotiation(open[k], False);
                IceCloseConnection(open[k]);
            }
        }
    }
}

bool SessionManager::ready(const std::string& program) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    const Client* k = find(program);
    // done >= 1 means the first save was answered.
    return k && k->done >= 1;
}

void SessionManager::endSession()
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (Client& k : clients_) {
        // Raising asked makes answered() wait for the reply to this request, not an earlier one.
        ++k.asked;
        SmsSaveYourself(k.conn, SmSaveBoth, True, SmInteractStyleNone, False);
        flush(k.conn);
    }
}

bool SessionManager::answered(const std::string& program, bool& succeeded) const
{
    const std::lock_guard<std::mutex> hold(lock_);
    const Client* k = find(program);
    succeeded = k && k->succeeded;
    // After one endSession, asked is 2; with only the first save answered, done is 1 and this
    // returns false. An unknown program gives false for both.
    return k && k->done >= k->asked;
}

void SessionManager::die()
{
    const std::lock_guard<std::mutex> hold(lock_);
    for (const Client& k : clients_) {
        // Clients stay listed until they close, which removes them in closeConnection.
        SmsDie(k.conn);
        flush(k.conn);
    }
}
