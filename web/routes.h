// The routes of meteobcn-web (AddRoutes) on httplib's Server, answered on the front's connections:
// process_request is httplib's own hook for a server that holds its connections itself. The files
// that include httplib.h are built with the library's time_t (see the top CMakeLists.txt).
#pragma once

#include <httplib.h>

#include "web/connection.h"

class Routes : public httplib::Server {
 public:
  // The limits of the front the routes are answered on (its keep-alive, told in each answer).
  explicit Routes(const FrontLimits& limits);
  // Answers the request whose head the connection holds: the answer in its out, what was taken
  // of its in dropped, and whether it is to be closed once that is sent.
  void Answer(Connection& connection);
  // httplib ends its streamed (chunked) answers as soon as this is no socket: the listening one
  // while serving, INVALID_SOCKET from the stop on.
  void SetListening(socket_t fd) { svr_sock_ = fd; }

 private:
  FrontLimits limits_;
};
