#pragma once
// Red, green and blue histograms drawn as one small 8-bit colour picture.
#include <opencv2/core.hpp>

class TPImage;

class THistDraw {
public:
    void setHistSize(int width, int height);
    // Draws image's red, green and blue histograms into picture, which becomes
    // a m_height x m_width CV_8UC3 image.
    void getHistMat(cv::Mat& picture, TPImage& image);
    // picture: CV_8UC3 of the size to draw (channels blue, green, red);
    // the planes are CV_8UC1 of equal size.
    void calcHist(cv::Mat& picture, cv::Mat& red, cv::Mat& green, cv::Mat& blue);

    int m_width = 0;
    int m_height = 0;
};
