#pragma once
// A desktop session manager of the test's own, speaking X session management
// (XSMP, through libSM and libICE) as a desktop's does: programs started
// with SESSION_MANAGER set to address() register with it; endSession() asks
// them to save because the session is ending, die() ends them. It answers
// the programs at once from a thread of its own, as a desktop's does.
#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SessionManager {
public:
    // Listens for programs. Throws std::runtime_error when it cannot.
    SessionManager();
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    const std::string& address() const { return address_; }

    // The program of that name (SmProgram, without its folder) registered and
    // answered the save every new program is asked for.
    bool ready(const std::string& program) const;
    // The session ends: every program is asked to save, without interaction.
    void endSession();
    // The program answered the last request to save; `succeeded` says how.
    bool answered(const std::string& program, bool& succeeded) const;
    // The session manager tells every program to end.
    void die();

private:
    struct Client {
        SmsConn conn = nullptr;
        std::string program;
        int asked = 0, done = 0;
        bool succeeded = false;
    };
    void pump();   // takes in whatever the programs sent, without waiting
    Client* find(SmsConn c);
    const Client* find(const std::string& program) const;

    static Status newClient(SmsConn, SmPointer, unsigned long*, SmsCallbacks*, char**);
    static Status registerClient(SmsConn, SmPointer, char*);
    static void saveYourselfDone(SmsConn, SmPointer, Bool);
    static void setProperties(SmsConn, SmPointer, int, SmProp**);
    static void closeConnection(SmsConn, SmPointer, int, char**);

    std::string address_;
    IceListenObj* listeners_ = nullptr;
    int listenerCount_ = 0;
    std::vector<IceConn> connections_;
    std::vector<Client> clients_;
    mutable std::mutex lock_;   // libICE is called by one thread at a time
    std::atomic<bool> stop_{false};
    std::thread thread_;
};
