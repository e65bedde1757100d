#pragma once
// The statements that change how the rest of the run works: "Web Media
// Block" (the block the next install statements fetch their files from),
// "Set 64 Bit Mode" (the platform of the registry and file work), "Transform
// Instance" (a new instance of the product) and "Save Feature Selections" /
// "Load Feature Selections" (the component selection in a file of the
// script's choice). All act at once.

namespace setup {

class StatementHandlers;

void addInstanceStatements(StatementHandlers& handlers);

}  // namespace setup
