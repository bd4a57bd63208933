#pragma once

// Marks a function of the library's public interface (the library hides everything else).
#define VLXCOMMONDOCUMENT_API __attribute__((visibility("default")))
