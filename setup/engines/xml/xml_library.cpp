/*
 * Fills a table of libxml2 entry points by name the first time one is needed, so that a run
 * without XML never loads the library. The loader opens the library and looks up each name in
 * turn; the table is then kept in one file-level object that all callers share. Asking whether the
 * library is loaded goes to the same object but does not start the load.
 */
#include "setup/engines/xml/xml_library.h"

#include <string>

#include "platform/dynlib/load_once.h"
#include "platform/dynlib/shared_library.h"

namespace setup {
namespace {

// The number in the name selects the library's binary interface. The pointer types in the table
// come from the headers used at build time, so the two must agree.
constexpr const char* kXmlLibraryFile = "libxml2.so.2";

XmlLibrary load() {
  const platform::dynlib::SharedLibrary library(std::string("the XML library ") + kXmlLibraryFile,
                                                kXmlLibraryFile);
  // This local table is filled first and handed over whole; the file-level object of the same name
  // below is a different one. It starts zeroed, so a field added to XmlLibrary without a lookup
  // here stays null and crashes at its first call.
  XmlLibrary calls{};
  library.resolve("xmlInitParser", calls.initParser);
  library.resolve("xmlSetExternalEntityLoader", calls.setExternalEntityLoader);
  library.resolve("xmlSetGenericErrorFunc", calls.setGenericErrorFunc);
  library.resolve("xmlSetStructuredErrorFunc", calls.setStructuredErrorFunc);
  // This function and the next return the address of a setting of the calling thread, so a value
  // written through them on one thread does not reach another.
  library.resolve("__xmlIndentTreeOutput", calls.indentTreeOutput);
  library.resolve("__xmlTreeIndentString", calls.treeIndentString);
  // The symbol is a variable that holds a function pointer, so callers must dereference this field
  // once before they call it.
  library.resolve("xmlFree", calls.free);
  library.resolve("xmlStrlen", calls.strlen);
  library.resolve("xmlStrdup", calls.strdup);
  library.resolve("xmlNewParserCtxt", calls.newParserCtxt);
  library.resolve("xmlFreeParserCtxt", calls.freeParserCtxt);
  library.resolve("xmlCtxtReadMemory", calls.ctxtReadMemory);
  library.resolve("xmlCtxtGetLastError", calls.ctxtGetLastError);
  library.resolve("htmlReadMemory", calls.htmlReadMemory);
  library.resolve("xmlNewDoc", calls.newDoc);
  library.resolve("xmlFreeDoc", calls.freeDoc);
  library.resolve("xmlGetDocEntity", calls.getDocEntity);
  library.resolve("xmlDocGetRootElement", calls.docGetRootElement);
  library.resolve("xmlDocSetRootElement", calls.docSetRootElement);
  library.resolve("xmlNewDocNode", calls.newDocNode);
  library.resolve("xmlNewDocText", calls.newDocText);
  library.resolve("xmlAddChild", calls.addChild);
  library.resolve("xmlUnlinkNode", calls.unlinkNode);
  library.resolve("xmlFreeNode", calls.freeNode);
  library.resolve("xmlNodeGetContent", calls.nodeGetContent);
  library.resolve("xmlNodeSetContent", calls.nodeSetContent);
  library.resolve("xmlGetProp", calls.getProp);
  library.resolve("xmlSetProp", calls.setProp);
  library.resolve("xmlSetNsProp", calls.setNsProp);
  library.resolve("xmlRemoveProp", calls.removeProp);
  library.resolve("xmlValidateQName", calls.validateQName);
  library.resolve("xmlBufferCreate", calls.bufferCreate);
  library.resolve("xmlBufferFree", calls.bufferFree);
  library.resolve("xmlBufferContent", calls.bufferContent);
  library.resolve("xmlBufferLength", calls.bufferLength);
  library.resolve("xmlNodeDump", calls.nodeDump);
  library.resolve("xmlSaveToBuffer", calls.saveToBuffer);
  library.resolve("xmlSaveDoc", calls.saveDoc);
  library.resolve("xmlSaveClose", calls.saveClose);
  library.resolve("xmlXPathNewContext", calls.xpathNewContext);
  library.resolve("xmlXPathFreeContext", calls.xpathFreeContext);
  library.resolve("xmlXPathEvalExpression", calls.xpathEvalExpression);
  library.resolve("xmlXPathFreeObject", calls.xpathFreeObject);
  return calls;
}

platform::dynlib::LoadOnce<XmlLibrary> calls;

}  // namespace

const XmlLibrary& xmlLibrary() {
  // The loader is passed along and not called here, which leaves it to the shared object to run it
  // only when needed.
  return calls.get(load);
}

bool xmlLibraryLoaded() {
  return calls.loaded();
}

}  // namespace setup
