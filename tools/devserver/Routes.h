#pragma once

#include <httplib.h>

#include "devserver/FileService.h"
#include "devserver/RequestLog.h"
#include "devserver/Scenario.h"

namespace haulmark::devserver {

// Sets a server up to answer transactions (a POST on any path whose query
// is id=5003, or ends in "?id=5003" after a query of the address's own)
// from the scenario and files (GET and HEAD of /files/NAME), to refuse
// other methods, and to log every request. The scenario, the files and the
// log must outlive the server.
void InstallRoutes(httplib::Server& server, const Scenario& scenario, const FileService& files, RequestLog& log);

}  // namespace haulmark::devserver
