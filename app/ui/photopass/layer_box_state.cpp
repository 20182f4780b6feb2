#include "ui/photopass/layer_box_state.h"

#include <numbers>

double LayerBoxState::boxDegrees() const { return _box.rotation() * 180.0 / std::numbers::pi; }

void LayerBoxState::_set(double LayerBox::Inputs::*field, double value) {
    LayerBox::Inputs inputs = _box.inputs();
    if (inputs.*field == value)
        return;
    inputs.*field = value;
    _box.setInputs(inputs);
    emit inputsChanged();
    emit boxChanged();
}

void LayerBoxState::_report() {
    emit boxChanged();
    const LayerBox::Fractions f = _box.fractions();
    emit reported(f.x, f.y, f.width, f.height, f.rotation);
}

void LayerBoxState::move(double dx, double dy) {
    _box.move(dx, dy);
    _report();
}

void LayerBoxState::rotate(double dx) {
    _box.rotate(dx);
    _report();
}

void LayerBoxState::resize(int corner, double dx, double dy) {
    if (corner < LayerBox::topLeft || corner > LayerBox::bottomRight)
        return;
    _box.resize(LayerBox::Corner(corner), dx, dy);
    _report();
}
