#pragma once

namespace quarn
{
    class BRep;
} // namespace quarn

namespace quarn_orvane::detail
{
    /// Deletes the explicit modeller's element origins
    /// ("mesh_element_origin") from the meshes of the model's corners,
    /// lines and surfaces, once its mappings are read: the remeshing cuts
    /// and splits the surfaces' polygons (about twenty working triangles
    /// per output triangle), and each new element would take a list value
    /// it never uses. Meshes without them are left as they are.
    void delete_mesher_element_origins( const quarn::BRep& model );
} // namespace quarn_orvane::detail
