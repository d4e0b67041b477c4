#pragma once

#include <kernova/basic/identifier_builder.h>
#include <kernova/model/components/blocks_builder.h>
#include <kernova/model/components/corners_builder.h>
#include <kernova/model/components/lines_builder.h>
#include <kernova/model/components/model_boundaries_builder.h>
#include <kernova/model/components/relationships_builder.h>
#include <kernova/model/components/surfaces_builder.h>
#include <kernova/model/components/vertex_identifier_builder.h>
#include <kernova/model/detail/component_kinds.h>
#include <kernova/model/detail/model_base.h>
#include <kernova/model/mapping.h>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quarn::internal
{
    class NoBlocksBuilder
    {
    protected:
        explicit NoBlocksBuilder( NoBlocks& /*blocks*/ ) {}
    };

    template< index_t dimension >
    using OptionalBlocksBuilder =
      std::conditional_t< dimension == 3, BlocksBuilder< 3 >, NoBlocksBuilder >;

    /// Everything BRepBuilder and SectionBuilder share. It keeps no state of
    /// its own besides the model, so several builders of one model see each
    /// other's changes; every mutation serialises on the mutex of the part of
    /// the model it changes.
    template< index_t dimension >
    class ModelBuilderBase
      : public CornersBuilder< dimension >
      , public LinesBuilder< dimension >
      , public SurfacesBuilder< dimension >
      , public OptionalBlocksBuilder< dimension >
      , public ModelBoundariesBuilder< dimension >
      , public RelationshipsBuilder
      , public VertexIdentifierBuilder
      , public IdentifierBuilder
    {
    public:
        using Model = ModelBase< dimension >;

        ~ModelBuilderBase() override;

        /// Write access to the components (modifiable_* of the model).
        [[nodiscard]] ModelBuilderKey< dimension > key() const { return {}; }

        /// Adds a component whose mesh is empty, of the given implementation
        /// (the default one of the component's mesh type otherwise). Returns
        /// its uuid.
        const uuid& add_corner();
        const uuid& add_corner( const MeshImpl& impl );
        const uuid& add_line();
        const uuid& add_line( const MeshImpl& impl );
        const uuid& add_surface();
        const uuid& add_surface( const MeshImpl& impl );
        const uuid& add_block() requires( dimension == 3 );
        const uuid& add_block( const MeshImpl& impl ) requires( dimension ==
                                                                3 );
        const uuid& add_model_boundary();

        /// Removes the component, its relations and its unique vertex ties.
        void remove_corner( const Corner< dimension >& corner );
        void remove_line( const Line< dimension >& line );
        void remove_surface( const Surface< dimension >& surface );
        void remove_block( const Block< 3 >& block ) requires( dimension == 3 );
        void remove_model_boundary(
          const ModelBoundary< dimension >& boundary );

        /// A builder of the component's mesh, from the mesh builder factory.
        [[nodiscard]] std::unique_ptr< PointSetBuilder< dimension > >
        corner_mesh_builder( const uuid& id );
        [[nodiscard]] std::unique_ptr< EdgedCurveBuilder< dimension > >
        line_mesh_builder( const uuid& id );
        [[nodiscard]] std::unique_ptr< SurfaceMeshBuilder< dimension > >
        surface_mesh_builder( const uuid& id );
        [[nodiscard]] std::unique_ptr< SolidMeshBuilder< 3 > >
        block_mesh_builder( const uuid& id ) requires( dimension == 3 );

        /// Replaces the component's mesh: its vertices are untied from the
        /// unique vertices first, and the new ones start untied. The old
        /// mesh is destroyed.
        void update_corner_mesh(
          const Corner< dimension >& corner,
          std::unique_ptr< PointSet< dimension > > mesh );
        void update_line_mesh(
          const Line< dimension >& line,
          std::unique_ptr< EdgedCurve< dimension > > mesh );
        void update_surface_mesh(
          const Surface< dimension >& surface,
          std::unique_ptr< SurfaceMesh< dimension > > mesh );
        void update_block_mesh(
          const Block< 3 >& block,
          std::unique_ptr< SolidMesh< 3 > > mesh ) requires( dimension == 3 );

        /// Relates the two components (see RelationshipsBuilder).
        void add_corner_line_boundary_relationship(
          const Corner< dimension >& corner,
          const Line< dimension >& line )
        {
            relate( corner, line, RelationType::boundary );
        }
        void add_line_surface_boundary_relationship(
          const Line< dimension >& line,
          const Surface< dimension >& surface )
        {
            relate( line, surface, RelationType::boundary );
        }
        void add_surface_block_boundary_relationship(
          const Surface< 3 >& surface,
          const Block< 3 >& block ) requires( dimension == 3 )
        {
            relate( surface, block, RelationType::boundary );
        }
        void add_line_surface_internal_relationship(
          const Line< dimension >& line,
          const Surface< dimension >& surface )
        {
            relate( line, surface, RelationType::internal );
        }
        void add_corner_surface_internal_relationship(
          const Corner< dimension >& corner,
          const Surface< dimension >& surface )
        {
            relate( corner, surface, RelationType::internal );
        }
        void add_surface_block_internal_relationship(
          const Surface< 3 >& surface,
          const Block< 3 >& block ) requires( dimension == 3 )
        {
            relate( surface, block, RelationType::internal );
        }
        void add_line_block_internal_relationship(
          const Line< 3 >& line,
          const Block< 3 >& block ) requires( dimension == 3 )
        {
            relate( line, block, RelationType::internal );
        }
        void add_corner_block_internal_relationship(
          const Corner< 3 >& corner,
          const Block< 3 >& block ) requires( dimension == 3 )
        {
            relate( corner, block, RelationType::internal );
        }
        void add_surface_in_model_boundary(
          const Surface< 3 >& surface,
          const ModelBoundary< 3 >& boundary ) requires( dimension == 3 )
        {
            relate( surface, boundary, RelationType::item );
        }
        void add_line_in_model_boundary(
          const Line< 2 >& line,
          const ModelBoundary< 2 >& boundary ) requires( dimension == 2 )
        {
            relate( line, boundary, RelationType::item );
        }

        /// Adds a copy of every component of the other model (new uuids,
        /// names kept, meshes copied with their attributes), of its
        /// relationships and of its unique vertices (appended after the
        /// existing ones). Returns old to new uuids per component type.
        ModelCopyMapping copy( const Model& from );

        /// Adds, for every component of the other model, a component with a
        /// new uuid, the same name and an empty mesh of the same
        /// implementation. Reads only the other model's components, never
        /// their meshes.
        ModelCopyMapping copy_components( const Model& from );

        /// Adds the relations of the other model, translated through the
        /// mapping (a component missing from it raises std::out_of_range).
        /// Reads only the other model's relationships.
        void copy_relationships( const ModelCopyMapping& mapping,
                                 const Model& from );

        /// Makes the (empty) model a copy of the other keeping every
        /// identifier: model, components, meshes, relations and unique
        /// vertices.
        void copy_keeping_identifiers( const Model& from );

        /// Adds a component of type C with the given mesh (and uuid, when
        /// given; a uuid already used raises). Returns its uuid.
        template< typename C >
        const uuid& create_component(
          std::unique_ptr< typename C::Mesh > mesh,
          const std::optional< uuid >& id = std::nullopt );

        /// Adds a model boundary (with the given uuid, when given).
        const uuid& create_model_boundary( const std::optional< uuid >& id );

        template< typename C >
        void set_component_name( const uuid& id, std::string_view name )
        {
            model_.template modifiable_collection< C >().set_name( id, name );
        }

    protected:
        explicit ModelBuilderBase( Model& model );

    private:
        /// Inserts and registers the component, with the given uuid when
        /// given (a uuid already used raises).
        template< typename C >
        const uuid& insert_component( std::unique_ptr< C > component,
                                      const std::optional< uuid >& id );

        template< typename C >
        const uuid& add_component( const std::optional< MeshImpl >& impl );

        template< typename C >
        void remove_component( const C& component );

        template< typename C >
        void update_component_mesh( const C& component,
                                    std::unique_ptr< typename C::Mesh > mesh );

        template< typename C >
        std::unique_ptr< typename C::Builder > component_mesh_builder(
          const uuid& id );

        /// Copies the components of the other model; create( component )
        /// adds a copy of a mesh component and returns its uuid.
        template< typename Create >
        ModelCopyMapping copy_components_with( const Model& from,
                                               Create&& create );

        template< typename From, typename To >
        void relate( const From& from, const To& to, RelationType type )
        {
            this->add_relation( from.component_id(), to.component_id(), type );
        }

    private:
        Model& model_;
    };
} // namespace quarn::internal
