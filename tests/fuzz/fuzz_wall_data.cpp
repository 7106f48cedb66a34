// The wall data file: any bytes decoded into a record and applied to the wall model.
#include "wall/wall_data.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::uint8_t> bytes(data, data + size);
    const tarvo::WallRecord record = tarvo::decode_wall_record(bytes);
    tarvo::WallModel model;
    tarvo::apply_wall_record(model, record);
    // What the model keeps of a record, it gives back the same a second time.
    tarvo::WallRecord again = record;
    tarvo::fill_wall_record(model, again);
    tarvo::WallModel second;
    tarvo::apply_wall_record(second, again);
    tarvo::WallRecord twice = again;
    tarvo::fill_wall_record(second, twice);
    if (twice != again) __builtin_trap();
    if (tarvo::encode_wall_record(again).size() != tarvo::kWallDataBytes) __builtin_trap();
    return 0;
}
