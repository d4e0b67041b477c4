#pragma once

#include <absl/container/flat_hash_map.h>
#include <kernova/basic/mapping.h>
#include <kernova/basic/named_type.h>
#include <kernova/basic/uuid.h>
#include <kernova/mesh/core/mesh_handles.h>
#include <utility>
#include <vector>

namespace quarn
{
    /// One mapping per component type.
    template< typename MappingT >
    class ModelMapping
    {
        using Map = absl::flat_hash_map< ComponentType, MappingT >;

    public:
        using Mapping = MappingT;

        [[nodiscard]] bool has_mapping_type( const ComponentType& type ) const
        {
            return mappings_.contains( type );
        }

        /// Raises std::out_of_range for a type without a mapping.
        [[nodiscard]] const Mapping& mapping( const ComponentType& type ) const
        {
            return mappings_.at( type );
        }

        /// The mapping of that type, created empty when missing.
        [[nodiscard]] Mapping& modifiable_mapping( const ComponentType& type )
        {
            return mappings_[type];
        }

        void set_mapping( const ComponentType& type, Mapping mapping )
        {
            mappings_.insert_or_assign( type, std::move( mapping ) );
        }

        [[nodiscard]] std::vector< ComponentType > component_types() const
        {
            std::vector< ComponentType > types;
            types.reserve( mappings_.size() );
            for ( const auto& entry : mappings_ )
            {
                types.push_back( entry.first );
            }
            return types;
        }

        [[nodiscard]] index_t size() const
        {
            return static_cast< index_t >( mappings_.size() );
        }

        /// Iteration over {type, mapping} pairs, in no particular order.
        [[nodiscard]] typename Map::const_iterator begin() const
        {
            return mappings_.begin();
        }
        [[nodiscard]] typename Map::const_iterator end() const
        {
            return mappings_.end();
        }

    private:
        Map mappings_;
    };

    using ModelGenericMapping = ModelMapping< GenericMapping< uuid > >;
    using ModelCopyMapping = ModelMapping< BijectiveMapping< uuid > >;

    struct ModelMeshesElementMapping
    {
        GenericMapping< MeshElement > corners;
        GenericMapping< MeshElement > lines;
        GenericMapping< MeshElement > surfaces;
    };

    struct ModelMeshesVertexMapping
    {
        GenericMapping< MeshVertex > corners;
        GenericMapping< MeshVertex > lines;
        GenericMapping< MeshVertex > surfaces;
    };

    struct BRepMeshesElementMapping
    {
        GenericMapping< MeshElement > corners;
        GenericMapping< MeshElement > lines;
        GenericMapping< MeshElement > surfaces;
        GenericMapping< MeshElement > blocks;
    };

    struct BRepMeshesVertexMapping
    {
        GenericMapping< MeshVertex > corners;
        GenericMapping< MeshVertex > lines;
        GenericMapping< MeshVertex > surfaces;
        GenericMapping< MeshVertex > blocks;
    };

    struct IndexToModelMeshElementsMapping
    {
        GenericMapping< index_t, MeshElement > corners;
        GenericMapping< index_t, MeshElement > lines;
        GenericMapping< index_t, MeshElement > surfaces;
    };

    struct ModelMappings
    {
        ModelGenericMapping component_mapping;
        ModelMeshesElementMapping mesh_elements_mapping;
        ModelMeshesVertexMapping mesh_vertices_mapping;
    };

    namespace detail
    {
        /// Composition: a_to_b maps A to B, b_to_c maps B to C; the result
        /// maps A to C. Per component type (and per field): an A->B pair
        /// whose B has no B->C entry is dropped; the result has one entry
        /// per type of a_to_b, empty when b_to_c lacks that type.
        [[nodiscard]] ModelMappings merge_mappings(
          const ModelMappings& a_to_b,
          const ModelMappings& b_to_c );

        [[nodiscard]] ModelGenericMapping merge_mappings(
          const ModelGenericMapping& a_to_b,
          const ModelCopyMapping& b_to_c );
    } // namespace detail
} // namespace quarn
