#pragma once
// The process's limit on open descriptors.

namespace vesper {

// Raises the soft RLIMIT_NOFILE to the hard limit, as a program that holds
// many connections does (the low soft default exists for select(), which
// nothing here uses). Called once at process start; a failure keeps the limit.
void raise_descriptor_limit();

} // namespace vesper
