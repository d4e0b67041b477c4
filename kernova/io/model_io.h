#pragma once

#include <string_view>

namespace quarn
{
    class BRep;
    class Section;

    /// Native save and load of models (format in kernova/io/FORMAT.md):
    /// components with their meshes, names and uuids, relationships in
    /// their order, and unique vertices. Errors as for meshes (mesh_io.h):
    /// "[save_brep] Cannot open file: <name>", and a clear KernovaException
    /// naming the file for any damaged file.
    void save_brep( const BRep& model, std::string_view filename );
    [[nodiscard]] BRep load_brep( std::string_view filename );

    void save_section( const Section& model, std::string_view filename );
    [[nodiscard]] Section load_section( std::string_view filename );
} // namespace quarn
