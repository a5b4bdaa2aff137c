#pragma once

// The eight exports of a container library, as plain C functions. Every text is
// NUL-terminated UTF-8; the instance handle is the library's own and opaque to the host.
extern "C" {

// Receives each log line of the library: level 0 (error) to 5 (full), the library's own
// call site and the text.
using plugin_log_function_t = void (*)(int level, const char* function, const char* file, int line,
                                       const char* message);

// Creates the library's single instance from the configuration JSON text; 0 on success.
using create_plugin_t = int (*)(const char* config, void** handle);
using destroy_plugin_t = int (*)(void* handle);
// With a null buffer (or one too short) the size the text needs, its length plus one;
// with a buffer of that size 0 and the text with its NUL copied; negative on failure.
using plugin_info_t = int (*)(void* handle, char* buffer, unsigned int size);
// On 0 the answer JSON text is stored through the third argument; it belongs to the
// library until it is given back through plugin_free_http_response.
using plugin_handle_http_request_t = int (*)(void* handle, const char* request, char** response);
using plugin_free_http_response_t = int (*)(void* handle, const char* response);
using plugin_set_log_function_t = int (*)(plugin_log_function_t log);

}
