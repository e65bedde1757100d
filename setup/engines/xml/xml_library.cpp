#include "setup/engines/xml/xml_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>

namespace setup {
namespace {

constexpr const char* kXmlLibraryFile = "libxml2.so.2";

template <class Call>
void resolve(void* library, const char* name, Call& call) {
  call = reinterpret_cast<Call>(::dlsym(library, name));
  if (!call)
    throw std::runtime_error(std::string("the XML library ") + kXmlLibraryFile + " lacks " + name);
}

XmlLibrary load() {
  void* library = ::dlopen(kXmlLibraryFile, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* error = ::dlerror();
    throw std::runtime_error(std::string("the XML library ") + kXmlLibraryFile +
                             " cannot be loaded: " + (error ? error : "not found"));
  }
  XmlLibrary calls{};
  resolve(library, "xmlInitParser", calls.initParser);
  resolve(library, "xmlSetExternalEntityLoader", calls.setExternalEntityLoader);
  resolve(library, "xmlSetGenericErrorFunc", calls.setGenericErrorFunc);
  resolve(library, "xmlSetStructuredErrorFunc", calls.setStructuredErrorFunc);
  resolve(library, "__xmlIndentTreeOutput", calls.indentTreeOutput);
  resolve(library, "__xmlTreeIndentString", calls.treeIndentString);
  resolve(library, "xmlFree", calls.free);
  resolve(library, "xmlStrlen", calls.strlen);
  resolve(library, "xmlStrdup", calls.strdup);
  resolve(library, "xmlNewParserCtxt", calls.newParserCtxt);
  resolve(library, "xmlFreeParserCtxt", calls.freeParserCtxt);
  resolve(library, "xmlCtxtReadMemory", calls.ctxtReadMemory);
  resolve(library, "xmlCtxtGetLastError", calls.ctxtGetLastError);
  resolve(library, "htmlReadMemory", calls.htmlReadMemory);
  resolve(library, "xmlNewDoc", calls.newDoc);
  resolve(library, "xmlFreeDoc", calls.freeDoc);
  resolve(library, "xmlGetDocEntity", calls.getDocEntity);
  resolve(library, "xmlDocGetRootElement", calls.docGetRootElement);
  resolve(library, "xmlDocSetRootElement", calls.docSetRootElement);
  resolve(library, "xmlNewDocNode", calls.newDocNode);
  resolve(library, "xmlNewDocText", calls.newDocText);
  resolve(library, "xmlAddChild", calls.addChild);
  resolve(library, "xmlUnlinkNode", calls.unlinkNode);
  resolve(library, "xmlFreeNode", calls.freeNode);
  resolve(library, "xmlNodeGetContent", calls.nodeGetContent);
  resolve(library, "xmlNodeSetContent", calls.nodeSetContent);
  resolve(library, "xmlGetProp", calls.getProp);
  resolve(library, "xmlSetProp", calls.setProp);
  resolve(library, "xmlSetNsProp", calls.setNsProp);
  resolve(library, "xmlRemoveProp", calls.removeProp);
  resolve(library, "xmlValidateQName", calls.validateQName);
  resolve(library, "xmlBufferCreate", calls.bufferCreate);
  resolve(library, "xmlBufferFree", calls.bufferFree);
  resolve(library, "xmlBufferContent", calls.bufferContent);
  resolve(library, "xmlBufferLength", calls.bufferLength);
  resolve(library, "xmlNodeDump", calls.nodeDump);
  resolve(library, "xmlSaveToBuffer", calls.saveToBuffer);
  resolve(library, "xmlSaveDoc", calls.saveDoc);
  resolve(library, "xmlSaveClose", calls.saveClose);
  resolve(library, "xmlXPathNewContext", calls.xpathNewContext);
  resolve(library, "xmlXPathFreeContext", calls.xpathFreeContext);
  resolve(library, "xmlXPathEvalExpression", calls.xpathEvalExpression);
  resolve(library, "xmlXPathFreeObject", calls.xpathFreeObject);
  return calls;
}

std::mutex loadMutex;
XmlLibrary loaded{};  // written once, under loadMutex, before `ready`
std::atomic<const XmlLibrary*> ready{nullptr};

}  // namespace

const XmlLibrary& xmlLibrary() {
  if (const XmlLibrary* calls = ready.load(std::memory_order_acquire)) return *calls;
  std::lock_guard lock(loadMutex);
  if (!ready.load(std::memory_order_relaxed)) {
    loaded = load();
    ready.store(&loaded, std::memory_order_release);
  }
  return loaded;
}

bool xmlLibraryLoaded() {
  return ready.load(std::memory_order_acquire) != nullptr;
}

}  // namespace setup
