/* The contract between setup and a plug-in library: what a library that
 * carries a script's plug-in statements exports. Plain C, so that a plug-in
 * can be written in any language that builds a shared object with the C
 * calling convention of the platform.
 *
 * setup loads the library by its full path (dlopen) into its own process
 * around every call, so a plug-in keeps no state between statements; it runs
 * on a worker thread of setup, and a crash in it (a fatal signal) ends setup
 * (whose last line on standard error names the library). setup calls
 *
 *     int32_t RunTimeExecute(int32_t window, const char* variables,
 *                            const char* parameter,
 *                            KivPluginProgress progress,
 *                            int32_t* reserved, char* buffer);
 *
 * - window: the page shown without waiting (the script's WINDOWHANDLE), 0
 *   for none;
 * - variables: every script variable as comma text, alternating name and
 *   value ("NAME1,value1,NAME2,\"a value\""), NUL-terminated, 8-bit text in
 *   the setup's code page;
 * - parameter: the statement's first parameter as the script stores it (not
 *   expanded), NUL-terminated;
 * - progress: see below;
 * - reserved: a cell owned by setup that it never reads;
 * - buffer: NULL on the first call. The first call returns the length in
 *   bytes of the result text without its NUL, or -1 for "no result" (the
 *   variables stay as they are). When it did not return -1, setup calls
 *   again with the same arguments and a zero-filled buffer of that length +
 *   1 bytes, into which the plug-in writes the same text and its NUL; the
 *   second call's return value is ignored. A plug-in that does its work in
 *   the first call must not repeat its side effects in the second.
 *
 * The result text is the whole variable set as the plug-in wants it after
 * the statement, in the form of `variables`: a variable it leaves out is
 * gone afterwards. setup refuses a result longer than
 * KIV_PLUGIN_MAX_RESULT bytes and treats any negative length as -1.
 *
 * The progress callback may be called from any thread of the plug-in while
 * RunTimeExecute runs (never after it returned). position 1..100 sets the
 * page's progress (-1 leaves it); text replaces the progress text
 * ("$IGNORE$" leaves it, "$KOLV$" keeps both progress and text as they are).
 * It returns 1 while the plug-in may go on and 0 once the user has
 * cancelled: the plug-in should then return soon. A plug-in that makes no
 * callback for 5 seconds after a cancel is given up and its result dropped.
 * A silent run has nobody to cancel: there a plug-in that makes no callback
 * for ten minutes (the script variable KOLV_PLUGIN_TIMEOUT sets another
 * number of seconds), counted from its start or its last callback, is given
 * up the same way and named on standard error. A plug-in that works long
 * without progress to show should call back now and then with -1 and
 * "$KOLV$" (nothing changes on the page).
 */
#ifndef KIV_PLUGIN_RUN_TIME_EXECUTE_H
#define KIV_PLUGIN_RUN_TIME_EXECUTE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*KivPluginProgress)(int32_t position, const char* text);

typedef int32_t (*KivPluginRunTimeExecute)(int32_t window, const char* variables, const char* parameter,
                                     KivPluginProgress progress, int32_t* reserved, char* buffer);

/* The exported name. */
#define KIV_PLUGIN_ENTRY "RunTimeExecute"
/* The longest result text setup accepts (64 MiB). */
#define KIV_PLUGIN_MAX_RESULT (64 * 1024 * 1024)
/* What a plug-in returns for "no result". */
#define KIV_PLUGIN_NO_RESULT (-1)

#ifdef __cplusplus
}
#endif

#endif
