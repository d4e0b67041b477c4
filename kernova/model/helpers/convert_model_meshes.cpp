/*
 * Replaces the surface or block meshes of a BRep or Section by meshes of another type while their
 * vertex numbering stays the same. Conversions to triangles or tetrahedra pass through converted,
 * which checks the result, and other target types get a copy from copied_as. The new mesh reaches
 * the model through set_surface_mesh or set_block_mesh on the builder. The whole-model functions
 * build their new meshes in a local list before installing the first one, so a conversion that
 * raises leaves the model as it was.
 */
#include <kernova/basic/exception.h>
#include <kernova/mesh/builder/solid_mesh_builder.h>
#include <kernova/mesh/builder/surface_mesh_builder.h>
#include <kernova/mesh/builder/vertex_set_builder.h>
#include <kernova/mesh/core/mesh_factory.h>
#include <kernova/mesh/core/tetrahedral_solid.h>
#include <kernova/mesh/core/triangulated_surface.h>
#include <kernova/mesh/helpers/convert_solid_mesh.h>
#include <kernova/mesh/helpers/convert_surface_mesh.h>
#include <kernova/model/brep_builder.h>
#include <kernova/model/helpers/convert_model_meshes.h>
#include <kernova/model/section_builder.h>
#include <memory>
#include <utility>
#include <vector>

namespace quarn
{
    namespace
    {
        /// The mesh converted into the Target type, with the identifier of
        /// the original; raises when the conversion is impossible or does
        /// not keep the vertices.
        template< typename Target, typename Mesh, typename Convert >
        std::unique_ptr< Target > converted( std::string_view function,
                                             const ComponentID& component,
                                             const Mesh& mesh,
                                             Convert&& convert )
        {
            // The converter hands back an optional pointer, so the optional and then the pointer
            // inside are tested before the mesh is read. Unique vertices refer to mesh vertices by
            // index, and a result with a different vertex count would break those links.
            auto result = convert( mesh );
            if ( !result || !*result ||
                 ( *result )->nb_vertices() != mesh.nb_vertices() )
            {
                throw KernovaException( "[",
                                        function,
                                        "] The mesh of ",
                                        component.string(),
                                        " cannot be converted into a ",
                                        Target::type_name_static() );
            }
            // The identifier is set through the VertexSetBuilder base, which lets the same line
            // serve surfaces and solids.
            detail::create_mesh_builder_as< VertexSetBuilder >( **result )
              ->copy_identifier( mesh );
            // The pointer sits inside the optional and a unique_ptr cannot be copied, so it has to
            // be moved out explicitly.
            return std::move( *result );
        }

        /// A copy of the mesh as the default implementation of the type.
        template< typename Mesh, typename MeshBuilder >
        std::unique_ptr< Mesh > copied_as( const Mesh& mesh,
                                           const MeshType& type )
        {
            // The type only says which kind of mesh is wanted; the factory picks the
            // implementation, and the code then handles it through the Mesh base.
            auto result = detail::create_mesh_as< Mesh >(
              MeshFactory::default_impl( type ) );
            auto builder =
              detail::create_mesh_builder_as< MeshBuilder >( *result );
            builder->copy( mesh );
            builder->copy_identifier( mesh );
            return result;
        }

        // Shared by the whole-model and the single-surface conversions; function is the name of
        // the public caller and only serves the error message.
        template< index_t dimension >
        auto triangulated( std::string_view function,
                           const Surface< dimension >& surface )
        {
            return converted< TriangulatedSurface< dimension > >(
              function,
              surface.component_id(),
              surface.mesh(),
              []( const SurfaceMesh< dimension >& mesh ) {
                  return convert_surface_mesh_into_triangulated_surface( mesh );
              } );
        }

        // Block counterpart of triangulated. Polyhedra are not divided here, so a mesh holding
        // something other than tetrahedra ends in the exception of converted.
        auto tetrahedral( std::string_view function, const Block< 3 >& block )
        {
            return converted< TetrahedralSolid< 3 > >(
              function,
              block.component_id(),
              block.mesh(),
              []( const SolidMesh< 3 >& mesh )
              { return convert_solid_mesh_into_tetrahedral_solid( mesh ); } );
        }

        // Works in two passes, conversion then installation. Merging the loops would leave some
        // surfaces converted and others not when a later one raises.
        template< typename Model, typename Builder >
        void triangulate_surfaces( Model& model, Builder& builder )
        {
            constexpr auto dimension = Model::dim;
            std::vector<
              std::pair< uuid,
                         std::unique_ptr< TriangulatedSurface< dimension > > > >
              meshes;
            for ( const auto& surface : model.surfaces() )
            {
                // The cast accepts any implementation of TriangulatedSurface, so such meshes stay
                // in place, whatever their type name.
                if ( dynamic_cast< const TriangulatedSurface< dimension >* >(
                       &surface.mesh() ) == nullptr )
                {
                    meshes.emplace_back(
                      surface.id(),
                      triangulated( "convert_surface_meshes_into_"
                                    "triangulated_surfaces",
                                    surface ) );
                }
            }
            // The list holds identifiers, not surfaces, and the builder finds each surface again
            // from its identifier.
            for ( auto& [id, mesh] : meshes )
            {
                builder.set_surface_mesh( id, std::move( mesh ) );
            }
        }

        template< typename Model, typename Builder >
        void convert_one_surface( const Model& model,
                                  Builder& builder,
                                  const Surface< Model::dim >& surface,
                                  const MeshType& type )
        {
            constexpr auto dimension = Model::dim;
            // Addresses are compared, not identifiers, so a surface of another model is refused
            // even if it has the same identifier as one of this model.
            if ( &model.surface( surface.id() ) != &surface )
            {
                throw KernovaException( "[convert_surface_mesh] ",
                                        surface.component_id().string(),
                                        " is not a surface of the model" );
            }
            // Nothing is rebuilt when the type already matches, so references to the current mesh
            // stay valid.
            if ( surface.mesh().type_name() == type )
            {
                return;
            }
            // Triangles need their own path because the polygons may have to be divided: a polygon
            // of four vertices becomes two triangles, which an element by element copy cannot
            // give.
            if ( type == TriangulatedSurface< dimension >::type_name_static() )
            {
                builder.set_surface_mesh(
                  surface.id(),
                  triangulated( "convert_surface_mesh", surface ) );
                return;
            }
            // The copy is finished before set_surface_mesh starts, since arguments are evaluated
            // before the call, so the old mesh is still there to be read.
            builder.set_surface_mesh(
              surface.id(),
              copied_as< SurfaceMesh< dimension >,
                         SurfaceMeshBuilder< dimension > >( surface.mesh(),
                                                            type ) );
        }
    } // namespace

    void convert_surface_meshes_into_triangulated_surfaces(
      BRep& model,
      BRepBuilder& builder )
    {
        triangulate_surfaces( model, builder );
    }

    void convert_surface_meshes_into_triangulated_surfaces(
      Section& model,
      SectionBuilder& builder )
    {
        triangulate_surfaces( model, builder );
    }

    void convert_block_meshes_into_tetrahedral_solids( BRep& model,
                                                       BRepBuilder& builder )
    {
        // Same two passes as for surfaces: a block that cannot be converted raises while this list
        // is filled, before any block has changed.
        std::vector<
          std::pair< uuid, std::unique_ptr< TetrahedralSolid< 3 > > > >
          meshes;
        for ( const auto& block : model.blocks() )
        {
            if ( dynamic_cast< const TetrahedralSolid< 3 >* >(
                   &block.mesh() ) == nullptr )
            {
                meshes.emplace_back(
                  block.id(),
                  tetrahedral( "convert_block_meshes_into_tetrahedral_solids",
                               block ) );
            }
        }
        for ( auto& [id, mesh] : meshes )
        {
            builder.set_block_mesh( id, std::move( mesh ) );
        }
    }

    void convert_surface_mesh( const BRep& model,
                               BRepBuilder& builder,
                               const Surface< 3 >& surface,
                               const MeshType& type )
    {
        convert_one_surface( model, builder, surface, type );
    }

    void convert_surface_mesh( const Section& model,
                               SectionBuilder& builder,
                               const Surface< 2 >& surface,
                               const MeshType& type )
    {
        convert_one_surface( model, builder, surface, type );
    }

    void convert_block_mesh( const BRep& model,
                             BRepBuilder& builder,
                             const Block< 3 >& block,
                             const MeshType& type )
    {
        // Same ownership test as for surfaces, made before the type comparison, so a foreign block
        // raises even when its mesh already has the requested type.
        if ( &model.block( block.id() ) != &block )
        {
            throw KernovaException( "[convert_block_mesh] ",
                                    block.component_id().string(),
                                    " is not a block of the model" );
        }
        if ( block.mesh().type_name() == type )
        {
            return;
        }
        // Going to tetrahedra can fail, so it takes the checked conversion and not the copy used
        // for the other types below.
        if ( type == TetrahedralSolid< 3 >::type_name_static() )
        {
            builder.set_block_mesh(
              block.id(), tetrahedral( "convert_block_mesh", block ) );
            return;
        }
        builder.set_block_mesh(
          block.id(),
          copied_as< SolidMesh< 3 >, SolidMeshBuilder< 3 > >( block.mesh(),
                                                              type ) );
    }
} // namespace quarn
