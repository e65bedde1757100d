#pragma once
// libxml2, loaded when a run first reads an XML document or an HTML page:
// most runs never do, and with ICU under it the library cost a fifth of a
// silent run's start. Only the calls setup makes are looked up; the windows
// module links the library for itself.

#include <libxml/HTMLparser.h>
#include <libxml/entities.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

namespace setup {

/// The library's calls, resolved at its first use.
struct XmlLibrary {
  decltype(&::xmlInitParser) initParser;
  decltype(&::xmlSetExternalEntityLoader) setExternalEntityLoader;
  decltype(&::xmlSetGenericErrorFunc) setGenericErrorFunc;
  decltype(&::xmlSetStructuredErrorFunc) setStructuredErrorFunc;
  /// The per-thread save settings `xmlIndentTreeOutput` and
  /// `xmlTreeIndentString`.
  decltype(&::__xmlIndentTreeOutput) indentTreeOutput;
  decltype(&::__xmlTreeIndentString) treeIndentString;
  /// The library's `xmlFree` (a variable: the deallocator it was built
  /// with).
  xmlFreeFunc* free;
  decltype(&::xmlStrlen) strlen;
  decltype(&::xmlStrdup) strdup;
  decltype(&::xmlNewParserCtxt) newParserCtxt;
  decltype(&::xmlFreeParserCtxt) freeParserCtxt;
  decltype(&::xmlCtxtReadMemory) ctxtReadMemory;
  decltype(&::xmlCtxtGetLastError) ctxtGetLastError;
  decltype(&::htmlReadMemory) htmlReadMemory;
  decltype(&::xmlNewDoc) newDoc;
  decltype(&::xmlFreeDoc) freeDoc;
  decltype(&::xmlGetDocEntity) getDocEntity;
  decltype(&::xmlDocGetRootElement) docGetRootElement;
  decltype(&::xmlDocSetRootElement) docSetRootElement;
  decltype(&::xmlNewDocNode) newDocNode;
  decltype(&::xmlNewDocText) newDocText;
  decltype(&::xmlAddChild) addChild;
  decltype(&::xmlUnlinkNode) unlinkNode;
  decltype(&::xmlFreeNode) freeNode;
  decltype(&::xmlNodeGetContent) nodeGetContent;
  decltype(&::xmlNodeSetContent) nodeSetContent;
  decltype(&::xmlGetProp) getProp;
  decltype(&::xmlSetProp) setProp;
  decltype(&::xmlSetNsProp) setNsProp;
  decltype(&::xmlRemoveProp) removeProp;
  decltype(&::xmlValidateQName) validateQName;
  decltype(&::xmlBufferCreate) bufferCreate;
  decltype(&::xmlBufferFree) bufferFree;
  decltype(&::xmlBufferContent) bufferContent;
  decltype(&::xmlBufferLength) bufferLength;
  decltype(&::xmlNodeDump) nodeDump;
  decltype(&::xmlSaveToBuffer) saveToBuffer;
  decltype(&::xmlSaveDoc) saveDoc;
  decltype(&::xmlSaveClose) saveClose;
  decltype(&::xmlXPathNewContext) xpathNewContext;
  decltype(&::xmlXPathFreeContext) xpathFreeContext;
  decltype(&::xmlXPathEvalExpression) xpathEvalExpression;
  decltype(&::xmlXPathFreeObject) xpathFreeObject;
};

/// The library, loaded by the first call, from any thread; it stays loaded.
/// Throws std::runtime_error naming the library when it cannot be loaded or
/// lacks a call (a later call tries again).
const XmlLibrary& xmlLibrary();

/// Whether the library has been loaded (nothing is loaded to answer).
bool xmlLibraryLoaded();

}  // namespace setup
