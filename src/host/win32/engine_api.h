#pragma once
// The calls between the Windows host and the application library, data\app.so beside the program.
// On Windows the library carries the UI engine: the host owns the top-level window and the message
// loop; the library makes its view as a child of that window, reports its first rendered frame, and
// receives the command-line arguments (program path dropped, "--mcp" included, in order) with the
// project it is created from. The host finds each call by its name below when it loads the library.
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VellumarEngine* VellumarEngineRef;
typedef struct VellumarViewController* VellumarViewControllerRef;
typedef struct VellumarView* VellumarViewRef;
typedef struct VellumarPluginRegistrar* VellumarPluginRegistrarRef;

typedef void (*VellumarVoidCallback)(void* user_data);

// What an engine is created from. The paths are absolute; the arguments are UTF-8.
typedef struct {
  const wchar_t* assets_path;
  const wchar_t* icu_data_path;
  const wchar_t* app_library_path;
  const char* entry_point;  // null or empty: the application code's default entry
  int entry_point_argc;
  const char** entry_point_argv;
  int gpu_preference;  // 0: the engine's default
  int thread_policy;   // 0: the engine's default
} VellumarEngineProperties;

// Exported by the application library, in the host's order of use.
typedef VellumarEngineRef (*VellumarEngineCreateFn)(const VellumarEngineProperties* properties);
// Frees an engine that was never handed to a view controller.
typedef BOOL (*VellumarEngineDestroyFn)(VellumarEngineRef engine);
// Takes the engine over (even on failure), creates its view at this size and starts it.
typedef VellumarViewControllerRef (*VellumarViewControllerCreateFn)(int width, int height,
                                                                    VellumarEngineRef engine);
// Ends the engine and destroys the view.
typedef void (*VellumarViewControllerDestroyFn)(VellumarViewControllerRef controller);
typedef VellumarEngineRef (*VellumarViewControllerGetEngineFn)(VellumarViewControllerRef controller);
typedef VellumarViewRef (*VellumarViewControllerGetViewFn)(VellumarViewControllerRef controller);
typedef void (*VellumarViewControllerForceRedrawFn)(VellumarViewControllerRef controller);
// Offers a message of the top-level window to the engine: TRUE with *result set when it took it.
typedef BOOL (*VellumarViewControllerHandleTopLevelWindowProcFn)(VellumarViewControllerRef controller,
                                                                HWND hwnd, UINT message, WPARAM wparam,
                                                                LPARAM lparam, LRESULT* result);
typedef HWND (*VellumarViewGetHWNDFn)(VellumarViewRef view);
typedef void (*VellumarEngineReloadSystemFontsFn)(VellumarEngineRef engine);
// The callback runs once, on the window's thread, after the next rendered frame.
typedef void (*VellumarEngineSetNextFrameCallbackFn)(VellumarEngineRef engine, VellumarVoidCallback callback,
                                                     void* user_data);
typedef UINT (*VellumarGetDpiForMonitorFn)(HMONITOR monitor);
typedef VellumarPluginRegistrarRef (*VellumarEngineGetPluginRegistrarFn)(VellumarEngineRef engine,
                                                                       const char* plugin_name);
// A native plugin announces its channel on its registrar; the engine routes the channel's calls to it.
typedef void (*VellumarPluginRegistrarAddChannelFn)(VellumarPluginRegistrarRef registrar, const char* channel);
// After the process's standard streams were pointed elsewhere (a new console).
typedef void (*VellumarResyncOutputStreamsFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif
