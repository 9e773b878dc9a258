/*
 * Forwards the process entry point to the namespaced main and returns its status.
 */
#include "halvern/mcp/bridge/proxy.h"

int main(int argc, char** argv) { return halvern_mcp::main(argc, argv); }
