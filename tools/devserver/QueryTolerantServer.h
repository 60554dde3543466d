#pragma once

#include <httplib.h>
#include <type_traits>

#include "devserver/Connection.h"

namespace haulmark::devserver {

// A server of the HTTP library, plain or TLS, that serves each client
// through a Connection, so that a target with a second '?' in its query
// reaches the handlers (see Connection.h); requests on a connection are
// kept alive as the library keeps them.
template <typename Base>
class QueryTolerantServer : public Base {
public:
    using Base::Base;

private:
    bool process_and_close_socket(socket_t sock) override
    {
        Connection connection(sock, TlsContext(), {this->read_timeout_sec_, this->write_timeout_sec_});
        bool served = connection.Open();
        for (size_t left = this->keep_alive_max_count_; served && left > 0 && this->svr_sock_ != INVALID_SOCKET;
             --left) {
            if (!connection.WaitForRequest(this->keep_alive_timeout_sec_) || !connection.ReadRequestLine())
                break;
            bool closed = false;
            served = this->process_request(connection, left == 1, closed, nullptr);
            if (closed)
                break;
        }
        connection.Close(served);
        return served;
    }

    SSL_CTX* TlsContext() const
    {
        if constexpr (std::is_base_of_v<httplib::SSLServer, Base>)
            return this->ssl_context();
        else
            return nullptr;
    }
};

using PlainServer = QueryTolerantServer<httplib::Server>;
using TlsServer = QueryTolerantServer<httplib::SSLServer>;

}  // namespace haulmark::devserver
