#pragma once

#include <cstdint>
#include <kernova/basic/common.h>
#include <kernova/basic/exception.h>
#include <kernova/basic/uuid.h>
#include <string>
#include <string_view>

namespace quarn::detail
{
    /// Version written by this library; files of a newer version are refused.
    inline constexpr std::uint32_t NATIVE_FORMAT_VERSION = 1;

    /// CRC-32 (ISO-HDLC) of the bytes: the checksum ending a native file.
    [[nodiscard]] std::uint32_t native_checksum( std::string_view bytes );

    /// Builds a native file in memory (see FORMAT.md): header, payload, then
    /// a checksum written by save().
    class NativeWriter
    {
    public:
        /// Starts the file with the header naming its kind.
        explicit NativeWriter( std::string_view kind );

        void write_u8( std::uint8_t value );
        void write_u32( std::uint32_t value );
        void write_f64( double value );
        void write_bool( bool value ) { write_u8( value ? 1 : 0 ); }
        void write_string( std::string_view value );
        void write_uuid( const uuid& value );

        /// Appends the checksum and writes the file. A file that cannot be
        /// opened or written raises KernovaException "[<function>] Cannot
        /// open file: <filename>" (or "Cannot write file: ").
        void save( std::string_view function, std::string_view filename );

    private:
        std::string buffer_;
    };

    /// Reads a native file written by NativeWriter. Every read is checked
    /// against the file size; any problem raises KernovaException
    /// "[<function>] Cannot load <filename>: <reason>".
    class NativeReader
    {
    public:
        /// Reads the whole file and checks its header (magic number, version,
        /// checksum, kind).
        NativeReader( std::string_view function,
                      std::string_view filename,
                      std::string_view expected_kind );

        std::uint8_t read_u8();
        std::uint32_t read_u32();
        double read_f64();
        bool read_bool();
        std::string read_string();
        uuid read_uuid();

        /// Reads a count of items each taking at least min_item_bytes in
        /// the rest of the file; a count the file cannot hold raises.
        index_t read_count( std::size_t min_item_bytes );

        /// Reads an index that must be below the limit (or NO_ID when
        /// allowed).
        index_t read_index( index_t limit, bool allow_no_id = false );

        /// The payload must be fully read.
        void expect_end() const;

        /// Raises the loading error with that reason, its bytes other than
        /// printable ASCII written \xHH.
        [[noreturn]] void fail( std::string_view reason ) const;

        /// Runs the action (a builder call), turning its refusal into the
        /// loading error "file corrupted (<refusal>)".
        template< typename Action >
        decltype( auto ) guarded( Action&& action ) const
        {
            try
            {
                return action();
            }
            catch ( const KernovaException& error )
            {
                fail_with_refusal( error );
            }
        }

        [[nodiscard]] std::size_t remaining() const { return end_ - position_; }

    private:
        void need( std::size_t nb_bytes ) const;

        [[noreturn]] void fail_with_refusal(
          const KernovaException& error ) const;

    private:
        std::string function_;
        std::string filename_;
        std::string buffer_;
        std::size_t position_{ 0 };
        std::size_t end_{ 0 };
    };
} // namespace quarn::detail
